file(REMOVE_RECURSE
  "CMakeFiles/sysfs_reader_test.dir/sysfs_reader_test.cpp.o"
  "CMakeFiles/sysfs_reader_test.dir/sysfs_reader_test.cpp.o.d"
  "sysfs_reader_test"
  "sysfs_reader_test.pdb"
  "sysfs_reader_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/sysfs_reader_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
