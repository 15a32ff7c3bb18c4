file(REMOVE_RECURSE
  "libkobri_program.a"
)
