
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/standin/driver_core/driver_core.cpp" "CMakeFiles/kobri_standin_core.dir/standin/driver_core/driver_core.cpp.o" "gcc" "CMakeFiles/kobri_standin_core.dir/standin/driver_core/driver_core.cpp.o.d"
  "/work/main/standin/driver_core/in_process_driver.cpp" "CMakeFiles/kobri_standin_core.dir/standin/driver_core/in_process_driver.cpp.o" "gcc" "CMakeFiles/kobri_standin_core.dir/standin/driver_core/in_process_driver.cpp.o.d"
  "/work/main/standin/driver_core/music_image.cpp" "CMakeFiles/kobri_standin_core.dir/standin/driver_core/music_image.cpp.o" "gcc" "CMakeFiles/kobri_standin_core.dir/standin/driver_core/music_image.cpp.o.d"
  "/work/main/standin/driver_core/sequencer.cpp" "CMakeFiles/kobri_standin_core.dir/standin/driver_core/sequencer.cpp.o" "gcc" "CMakeFiles/kobri_standin_core.dir/standin/driver_core/sequencer.cpp.o.d"
  "/work/main/standin/tunes/tune_writer.cpp" "CMakeFiles/kobri_standin_core.dir/standin/tunes/tune_writer.cpp.o" "gcc" "CMakeFiles/kobri_standin_core.dir/standin/tunes/tune_writer.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/main/build-fuzz/CMakeFiles/kobri_platform.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
