file(REMOVE_RECURSE
  "libkobri_platform.a"
)
