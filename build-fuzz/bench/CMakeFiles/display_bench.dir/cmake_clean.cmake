file(REMOVE_RECURSE
  "CMakeFiles/display_bench.dir/display_bench.cpp.o"
  "CMakeFiles/display_bench.dir/display_bench.cpp.o.d"
  "display_bench"
  "display_bench.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/display_bench.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
