# Empty dependencies file for sysfs_reader.
# This may be replaced when dependencies are built.
