file(REMOVE_RECURSE
  "libkobri_standin_core.a"
)
