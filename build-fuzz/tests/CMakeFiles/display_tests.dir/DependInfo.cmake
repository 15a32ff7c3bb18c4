
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/tests/display/glyphs_test.cpp" "tests/CMakeFiles/display_tests.dir/display/glyphs_test.cpp.o" "gcc" "tests/CMakeFiles/display_tests.dir/display/glyphs_test.cpp.o.d"
  "/work/main/tests/display/play_state_test.cpp" "tests/CMakeFiles/display_tests.dir/display/play_state_test.cpp.o" "gcc" "tests/CMakeFiles/display_tests.dir/display/play_state_test.cpp.o.d"
  "/work/main/tests/display/status_panel_test.cpp" "tests/CMakeFiles/display_tests.dir/display/status_panel_test.cpp.o" "gcc" "tests/CMakeFiles/display_tests.dir/display/status_panel_test.cpp.o.d"
  "/work/main/tests/display/text_screen_test.cpp" "tests/CMakeFiles/display_tests.dir/display/text_screen_test.cpp.o" "gcc" "tests/CMakeFiles/display_tests.dir/display/text_screen_test.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/main/build-fuzz/tests/CMakeFiles/kobri_test_support.dir/DependInfo.cmake"
  "/work/main/build-fuzz/CMakeFiles/kobri_program.dir/DependInfo.cmake"
  "/work/main/build-fuzz/CMakeFiles/kobri_standin_core.dir/DependInfo.cmake"
  "/work/main/build-fuzz/CMakeFiles/kobri_platform.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
