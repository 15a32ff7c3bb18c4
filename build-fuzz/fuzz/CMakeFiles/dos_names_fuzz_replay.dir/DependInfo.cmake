
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/browser/fuzz/dos_names_fuzz.cpp" "fuzz/CMakeFiles/dos_names_fuzz_replay.dir/dos_names_fuzz.cpp.o" "gcc" "fuzz/CMakeFiles/dos_names_fuzz_replay.dir/dos_names_fuzz.cpp.o.d"
  "/work/wt/browser/fuzz/replay_main.cpp" "fuzz/CMakeFiles/dos_names_fuzz_replay.dir/replay_main.cpp.o" "gcc" "fuzz/CMakeFiles/dos_names_fuzz_replay.dir/replay_main.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/browser/build-fuzz/CMakeFiles/kobri_program.dir/DependInfo.cmake"
  "/work/wt/browser/build-fuzz/CMakeFiles/kobri_standin_core.dir/DependInfo.cmake"
  "/work/wt/browser/build-fuzz/CMakeFiles/kobri_platform.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
