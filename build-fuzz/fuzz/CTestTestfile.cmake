# CMake generated Testfile for 
# Source directory: /work/wt/browser/fuzz
# Build directory: /work/wt/browser/build-fuzz/fuzz
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[config_fuzz_corpus]=] "/work/wt/browser/build-fuzz/fuzz/config_fuzz_replay" "/work/wt/browser/fuzz/corpus/config")
set_tests_properties([=[config_fuzz_corpus]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/browser/fuzz/CMakeLists.txt;11;add_test;/work/wt/browser/fuzz/CMakeLists.txt;0;")
add_test([=[config_fuzz_smoke]=] "/work/wt/browser/build-fuzz/fuzz/config_fuzz" "-runs=2000" "-max_len=4096" "/work/wt/browser/fuzz/corpus/config")
set_tests_properties([=[config_fuzz_smoke]=] PROPERTIES  LABELS "fuzz" _BACKTRACE_TRIPLES "/work/wt/browser/fuzz/CMakeLists.txt;19;add_test;/work/wt/browser/fuzz/CMakeLists.txt;0;")
add_test([=[dos_names_fuzz_corpus]=] "/work/wt/browser/build-fuzz/fuzz/dos_names_fuzz_replay" "/work/wt/browser/fuzz/corpus/dos_names")
set_tests_properties([=[dos_names_fuzz_corpus]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/browser/fuzz/CMakeLists.txt;11;add_test;/work/wt/browser/fuzz/CMakeLists.txt;0;")
add_test([=[dos_names_fuzz_smoke]=] "/work/wt/browser/build-fuzz/fuzz/dos_names_fuzz" "-runs=2000" "-max_len=4096" "/work/wt/browser/fuzz/corpus/dos_names")
set_tests_properties([=[dos_names_fuzz_smoke]=] PROPERTIES  LABELS "fuzz" _BACKTRACE_TRIPLES "/work/wt/browser/fuzz/CMakeLists.txt;19;add_test;/work/wt/browser/fuzz/CMakeLists.txt;0;")
