CMakeFiles/sysfs_reader.dir/src/sysfs_reader.cpp.o: \
 /work/main/src/sysfs_reader.cpp /work/main/src/sysfs_reader.h \
 /usr/include/aarch64-linux-musl/stddef.h \
 /usr/include/aarch64-linux-musl/bits/alltypes.h \
 /usr/include/aarch64-linux-musl/fcntl.h \
 /usr/include/aarch64-linux-musl/features.h \
 /usr/include/aarch64-linux-musl/bits/fcntl.h \
 /usr/include/aarch64-linux-musl/stdio.h \
 /usr/include/aarch64-linux-musl/unistd.h \
 /usr/include/aarch64-linux-musl/bits/posix.h
