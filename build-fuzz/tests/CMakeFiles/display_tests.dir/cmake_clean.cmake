file(REMOVE_RECURSE
  "CMakeFiles/display_tests.dir/display/glyphs_test.cpp.o"
  "CMakeFiles/display_tests.dir/display/glyphs_test.cpp.o.d"
  "CMakeFiles/display_tests.dir/display/play_state_test.cpp.o"
  "CMakeFiles/display_tests.dir/display/play_state_test.cpp.o.d"
  "CMakeFiles/display_tests.dir/display/status_panel_test.cpp.o"
  "CMakeFiles/display_tests.dir/display/status_panel_test.cpp.o.d"
  "CMakeFiles/display_tests.dir/display/text_screen_test.cpp.o"
  "CMakeFiles/display_tests.dir/display/text_screen_test.cpp.o.d"
  "display_tests"
  "display_tests.pdb"
  "display_tests[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/display_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
