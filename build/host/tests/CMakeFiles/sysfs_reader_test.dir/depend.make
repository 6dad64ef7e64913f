# Empty dependencies file for sysfs_reader_test.
# This may be replaced when dependencies are built.
