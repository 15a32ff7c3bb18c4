file(REMOVE_RECURSE
  "CMakeFiles/kobri.dir/kobri_main.cpp.o"
  "CMakeFiles/kobri.dir/kobri_main.cpp.o.d"
  "kobri"
  "kobri.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/kobri.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
