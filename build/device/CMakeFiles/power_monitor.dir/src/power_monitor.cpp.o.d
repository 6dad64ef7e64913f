CMakeFiles/power_monitor.dir/src/power_monitor.cpp.o: \
 /work/main/src/power_monitor.cpp /usr/include/aarch64-linux-musl/stdio.h \
 /usr/include/aarch64-linux-musl/features.h \
 /usr/include/aarch64-linux-musl/bits/alltypes.h \
 /usr/include/aarch64-linux-musl/stdlib.h \
 /usr/include/aarch64-linux-musl/alloca.h \
 /usr/include/aarch64-linux-musl/unistd.h \
 /usr/include/aarch64-linux-musl/bits/posix.h \
 /work/main/src/sysfs_reader.h /usr/include/aarch64-linux-musl/stddef.h
