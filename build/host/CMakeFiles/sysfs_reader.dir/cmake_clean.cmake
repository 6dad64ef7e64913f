file(REMOVE_RECURSE
  "CMakeFiles/sysfs_reader.dir/src/sysfs_reader.cpp.o"
  "CMakeFiles/sysfs_reader.dir/src/sysfs_reader.cpp.o.d"
  "libsysfs_reader.a"
  "libsysfs_reader.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/sysfs_reader.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
