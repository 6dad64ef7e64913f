/* sysfs_reader: the monitor's only reader of kernel state and its only source of messages.
 *
 * The attribute is opened anew on every call, read once and closed, so that the caller gets what
 * the kernel reports at that moment and no descriptor outlives the call. There is no read loop:
 * a sysfs attribute hands over its whole value in one read, and a shorter read only means a
 * shorter value.
 *
 * Every failure is only reported, never fatal and never returned: one line, "read_sysfs:" and
 * what failed, on buffered standard output, with no error number and no path.
 */
#include "sysfs_reader.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

void read_sysfs(const char *path, char *buf, size_t size)
{
	const int fd = open(path, O_RDONLY);
	if (fd < 0) {
		printf("%s:open sysfs failed\n", __func__);
		return;
	}
	if (read(fd, buf, size - 1) < 0)
		printf("%s:read sysfs failed\n", __func__);
	(void)close(fd);
}
