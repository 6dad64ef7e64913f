// read_sysfs: fetch the current text of one sysfs attribute into a caller's buffer.
#ifndef SYSFS_READER_H
#define SYSFS_READER_H

#include <stddef.h>

// Opens path read-only, issues one read of at most size - 1 bytes into the start of buf, and
// closes it again. Only the bytes that the read returns are written: buf[size - 1] is never
// touched, so a buffer that the caller zeroed once stays a terminated string across calls.
// A failure to open or read is reported as one line on standard output and leaves buf as it
// was; nothing is returned. size must be at least 1.
void read_sysfs(const char *path, char *buf, size_t size);

#endif
