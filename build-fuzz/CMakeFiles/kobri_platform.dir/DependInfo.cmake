
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/platform/bios_int18.cpp" "CMakeFiles/kobri_platform.dir/platform/bios_int18.cpp.o" "gcc" "CMakeFiles/kobri_platform.dir/platform/bios_int18.cpp.o.d"
  "/work/main/platform/char_generator.cpp" "CMakeFiles/kobri_platform.dir/platform/char_generator.cpp.o" "gcc" "CMakeFiles/kobri_platform.dir/platform/char_generator.cpp.o.d"
  "/work/main/platform/crt_bios.cpp" "CMakeFiles/kobri_platform.dir/platform/crt_bios.cpp.o" "gcc" "CMakeFiles/kobri_platform.dir/platform/crt_bios.cpp.o.d"
  "/work/main/platform/dos_files.cpp" "CMakeFiles/kobri_platform.dir/platform/dos_files.cpp.o" "gcc" "CMakeFiles/kobri_platform.dir/platform/dos_files.cpp.o.d"
  "/work/main/platform/dos_names.cpp" "CMakeFiles/kobri_platform.dir/platform/dos_names.cpp.o" "gcc" "CMakeFiles/kobri_platform.dir/platform/dos_names.cpp.o.d"
  "/work/main/platform/driver_socket.cpp" "CMakeFiles/kobri_platform.dir/platform/driver_socket.cpp.o" "gcc" "CMakeFiles/kobri_platform.dir/platform/driver_socket.cpp.o.d"
  "/work/main/platform/graphics_gdc.cpp" "CMakeFiles/kobri_platform.dir/platform/graphics_gdc.cpp.o" "gcc" "CMakeFiles/kobri_platform.dir/platform/graphics_gdc.cpp.o.d"
  "/work/main/platform/host/driver_client.cpp" "CMakeFiles/kobri_platform.dir/platform/host/driver_client.cpp.o" "gcc" "CMakeFiles/kobri_platform.dir/platform/host/driver_client.cpp.o.d"
  "/work/main/platform/machine.cpp" "CMakeFiles/kobri_platform.dir/platform/machine.cpp.o" "gcc" "CMakeFiles/kobri_platform.dir/platform/machine.cpp.o.d"
  "/work/main/platform/machine_dir.cpp" "CMakeFiles/kobri_platform.dir/platform/machine_dir.cpp.o" "gcc" "CMakeFiles/kobri_platform.dir/platform/machine_dir.cpp.o.d"
  "/work/main/platform/memory.cpp" "CMakeFiles/kobri_platform.dir/platform/memory.cpp.o" "gcc" "CMakeFiles/kobri_platform.dir/platform/memory.cpp.o.d"
  "/work/main/platform/pc98.cpp" "CMakeFiles/kobri_platform.dir/platform/pc98.cpp.o" "gcc" "CMakeFiles/kobri_platform.dir/platform/pc98.cpp.o.d"
  "/work/main/platform/pc98_system.cpp" "CMakeFiles/kobri_platform.dir/platform/pc98_system.cpp.o" "gcc" "CMakeFiles/kobri_platform.dir/platform/pc98_system.cpp.o.d"
  "/work/main/platform/port_bus.cpp" "CMakeFiles/kobri_platform.dir/platform/port_bus.cpp.o" "gcc" "CMakeFiles/kobri_platform.dir/platform/port_bus.cpp.o.d"
  "/work/main/platform/settings.cpp" "CMakeFiles/kobri_platform.dir/platform/settings.cpp.o" "gcc" "CMakeFiles/kobri_platform.dir/platform/settings.cpp.o.d"
  "/work/main/platform/text_gdc.cpp" "CMakeFiles/kobri_platform.dir/platform/text_gdc.cpp.o" "gcc" "CMakeFiles/kobri_platform.dir/platform/text_gdc.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
