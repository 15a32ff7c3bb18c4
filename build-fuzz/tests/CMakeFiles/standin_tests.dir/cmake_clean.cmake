file(REMOVE_RECURSE
  "CMakeFiles/standin_tests.dir/standin/sequencer_test.cpp.o"
  "CMakeFiles/standin_tests.dir/standin/sequencer_test.cpp.o.d"
  "standin_tests"
  "standin_tests.pdb"
  "standin_tests[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/standin_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
