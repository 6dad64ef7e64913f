file(REMOVE_RECURSE
  "libsysfs_reader.a"
)
