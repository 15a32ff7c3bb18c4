
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/browser/browser/directories.cpp" "CMakeFiles/kobri_program.dir/browser/directories.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/browser/directories.cpp.o.d"
  "/work/wt/browser/browser/file_list.cpp" "CMakeFiles/kobri_program.dir/browser/file_list.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/browser/file_list.cpp.o.d"
  "/work/wt/browser/browser/file_table.cpp" "CMakeFiles/kobri_program.dir/browser/file_table.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/browser/file_table.cpp.o.d"
  "/work/wt/browser/browser/private/pending.cpp" "CMakeFiles/kobri_program.dir/browser/private/pending.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/browser/private/pending.cpp.o.d"
  "/work/wt/browser/config/configuration.cpp" "CMakeFiles/kobri_program.dir/config/configuration.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/config/configuration.cpp.o.d"
  "/work/wt/browser/config/rules.cpp" "CMakeFiles/kobri_program.dir/config/rules.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/config/rules.cpp.o.d"
  "/work/wt/browser/core/program_state.cpp" "CMakeFiles/kobri_program.dir/core/program_state.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/core/program_state.cpp.o.d"
  "/work/wt/browser/core/startup.cpp" "CMakeFiles/kobri_program.dir/core/startup.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/core/startup.cpp.o.d"
  "/work/wt/browser/display/glyphs.cpp" "CMakeFiles/kobri_program.dir/display/glyphs.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/display/glyphs.cpp.o.d"
  "/work/wt/browser/display/pending_stand_ins.cpp" "CMakeFiles/kobri_program.dir/display/pending_stand_ins.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/display/pending_stand_ins.cpp.o.d"
  "/work/wt/browser/display/play_state.cpp" "CMakeFiles/kobri_program.dir/display/play_state.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/display/play_state.cpp.o.d"
  "/work/wt/browser/display/standard_output.cpp" "CMakeFiles/kobri_program.dir/display/standard_output.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/display/standard_output.cpp.o.d"
  "/work/wt/browser/display/status_panel.cpp" "CMakeFiles/kobri_program.dir/display/status_panel.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/display/status_panel.cpp.o.d"
  "/work/wt/browser/display/text_screen.cpp" "CMakeFiles/kobri_program.dir/display/text_screen.cpp.o" "gcc" "CMakeFiles/kobri_program.dir/display/text_screen.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/browser/build-fuzz/CMakeFiles/kobri_platform.dir/DependInfo.cmake"
  "/work/wt/browser/build-fuzz/CMakeFiles/kobri_standin_core.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
