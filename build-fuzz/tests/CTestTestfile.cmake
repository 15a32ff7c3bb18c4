# CMake generated Testfile for 
# Source directory: /work/wt/browser/tests
# Build directory: /work/wt/browser/build-fuzz/tests
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/browser/build-fuzz/tests/platform_tests[1]_include.cmake")
include("/work/wt/browser/build-fuzz/tests/display_tests[1]_include.cmake")
include("/work/wt/browser/build-fuzz/tests/browser_tests[1]_include.cmake")
include("/work/wt/browser/build-fuzz/tests/config_tests[1]_include.cmake")
include("/work/wt/browser/build-fuzz/tests/standin_tests[1]_include.cmake")
