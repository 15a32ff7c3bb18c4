file(REMOVE_RECURSE
  "CMakeFiles/dos_names_fuzz_replay.dir/dos_names_fuzz.cpp.o"
  "CMakeFiles/dos_names_fuzz_replay.dir/dos_names_fuzz.cpp.o.d"
  "CMakeFiles/dos_names_fuzz_replay.dir/replay_main.cpp.o"
  "CMakeFiles/dos_names_fuzz_replay.dir/replay_main.cpp.o.d"
  "dos_names_fuzz_replay"
  "dos_names_fuzz_replay.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/dos_names_fuzz_replay.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
