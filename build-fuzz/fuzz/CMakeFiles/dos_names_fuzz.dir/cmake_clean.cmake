file(REMOVE_RECURSE
  "CMakeFiles/dos_names_fuzz.dir/dos_names_fuzz.cpp.o"
  "CMakeFiles/dos_names_fuzz.dir/dos_names_fuzz.cpp.o.d"
  "dos_names_fuzz"
  "dos_names_fuzz.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/dos_names_fuzz.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
