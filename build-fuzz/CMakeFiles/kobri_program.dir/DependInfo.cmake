
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/core/program_state.cpp" "CMakeFiles/kobri_program.dir/core/program_state.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/core/program_state.cpp.o.d"
  "/work/main/core/startup.cpp" "CMakeFiles/kobri_program.dir/core/startup.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/core/startup.cpp.o.d"
  "/work/main/display/glyphs.cpp" "CMakeFiles/kobri_program.dir/display/glyphs.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/display/glyphs.cpp.o.d"
  "/work/main/display/pending_stand_ins.cpp" "CMakeFiles/kobri_program.dir/display/pending_stand_ins.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/display/pending_stand_ins.cpp.o.d"
  "/work/main/display/play_state.cpp" "CMakeFiles/kobri_program.dir/display/play_state.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/display/play_state.cpp.o.d"
  "/work/main/display/standard_output.cpp" "CMakeFiles/kobri_program.dir/display/standard_output.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/display/standard_output.cpp.o.d"
  "/work/main/display/status_panel.cpp" "CMakeFiles/kobri_program.dir/display/status_panel.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/display/status_panel.cpp.o.d"
  "/work/main/display/text_screen.cpp" "CMakeFiles/kobri_program.dir/display/text_screen.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/display/text_screen.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/main/build-fuzz/CMakeFiles/kobri_platform.dir/DependInfo.cmake"
  "/work/main/build-fuzz/CMakeFiles/kobri_standin_core.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
