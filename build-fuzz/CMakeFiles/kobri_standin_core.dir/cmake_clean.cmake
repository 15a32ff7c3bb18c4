file(REMOVE_RECURSE
  "CMakeFiles/kobri_standin_core.dir/standin/driver_core/driver_core.cpp.o"
  "CMakeFiles/kobri_standin_core.dir/standin/driver_core/driver_core.cpp.o.d"
  "CMakeFiles/kobri_standin_core.dir/standin/driver_core/in_process_driver.cpp.o"
  "CMakeFiles/kobri_standin_core.dir/standin/driver_core/in_process_driver.cpp.o.d"
  "CMakeFiles/kobri_standin_core.dir/standin/driver_core/music_image.cpp.o"
  "CMakeFiles/kobri_standin_core.dir/standin/driver_core/music_image.cpp.o.d"
  "CMakeFiles/kobri_standin_core.dir/standin/driver_core/sequencer.cpp.o"
  "CMakeFiles/kobri_standin_core.dir/standin/driver_core/sequencer.cpp.o.d"
  "CMakeFiles/kobri_standin_core.dir/standin/tunes/tune_writer.cpp.o"
  "CMakeFiles/kobri_standin_core.dir/standin/tunes/tune_writer.cpp.o.d"
  "libkobri_standin_core.a"
  "libkobri_standin_core.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/kobri_standin_core.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
