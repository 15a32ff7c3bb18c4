file(REMOVE_RECURSE
  "CMakeFiles/kobri_program.dir/core/program_state.cpp.o"
  "CMakeFiles/kobri_program.dir/core/program_state.cpp.o.d"
  "CMakeFiles/kobri_program.dir/core/startup.cpp.o"
  "CMakeFiles/kobri_program.dir/core/startup.cpp.o.d"
  "CMakeFiles/kobri_program.dir/display/glyphs.cpp.o"
  "CMakeFiles/kobri_program.dir/display/glyphs.cpp.o.d"
  "CMakeFiles/kobri_program.dir/display/pending_stand_ins.cpp.o"
  "CMakeFiles/kobri_program.dir/display/pending_stand_ins.cpp.o.d"
  "CMakeFiles/kobri_program.dir/display/play_state.cpp.o"
  "CMakeFiles/kobri_program.dir/display/play_state.cpp.o.d"
  "CMakeFiles/kobri_program.dir/display/standard_output.cpp.o"
  "CMakeFiles/kobri_program.dir/display/standard_output.cpp.o.d"
  "CMakeFiles/kobri_program.dir/display/status_panel.cpp.o"
  "CMakeFiles/kobri_program.dir/display/status_panel.cpp.o.d"
  "CMakeFiles/kobri_program.dir/display/text_screen.cpp.o"
  "CMakeFiles/kobri_program.dir/display/text_screen.cpp.o.d"
  "libkobri_program.a"
  "libkobri_program.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/kobri_program.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
