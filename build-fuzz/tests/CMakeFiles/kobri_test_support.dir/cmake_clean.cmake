file(REMOVE_RECURSE
  "CMakeFiles/kobri_test_support.dir/support/machine_fixture.cpp.o"
  "CMakeFiles/kobri_test_support.dir/support/machine_fixture.cpp.o.d"
  "libkobri_test_support.a"
  "libkobri_test_support.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/kobri_test_support.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
