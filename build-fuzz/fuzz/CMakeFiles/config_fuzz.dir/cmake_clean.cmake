file(REMOVE_RECURSE
  "CMakeFiles/config_fuzz.dir/config_fuzz.cpp.o"
  "CMakeFiles/config_fuzz.dir/config_fuzz.cpp.o.d"
  "config_fuzz"
  "config_fuzz.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/config_fuzz.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
