# CMake generated Testfile for 
# Source directory: /work/main/tests
# Build directory: /work/main/build-fuzz/tests
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build-fuzz/tests/platform_tests[1]_include.cmake")
include("/work/main/build-fuzz/tests/display_tests[1]_include.cmake")
include("/work/main/build-fuzz/tests/standin_tests[1]_include.cmake")
