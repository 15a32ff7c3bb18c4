file(REMOVE_RECURSE
  "CMakeFiles/config_fuzz_replay.dir/config_fuzz.cpp.o"
  "CMakeFiles/config_fuzz_replay.dir/config_fuzz.cpp.o.d"
  "CMakeFiles/config_fuzz_replay.dir/replay_main.cpp.o"
  "CMakeFiles/config_fuzz_replay.dir/replay_main.cpp.o.d"
  "config_fuzz_replay"
  "config_fuzz_replay.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/config_fuzz_replay.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
