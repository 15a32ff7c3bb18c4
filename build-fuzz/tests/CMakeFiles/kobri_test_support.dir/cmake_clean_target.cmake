file(REMOVE_RECURSE
  "libkobri_test_support.a"
)
