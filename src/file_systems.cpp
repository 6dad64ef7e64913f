/* file_systems: freeze the writable file systems for the shutdown's flush, and thaw them after.
 *
 * A plain sync writes whatever is dirty when each of its passes comes, and waits for every
 * write-back in flight: an application that writes on through the unplug keeps it going, so that
 * its records from before the unplug may still be unwritten when the chip cuts the power, and the
 * halt is never reached. A frozen file system is written back once, whole, and every new write to
 * it waits until the thaw, so the flush is bounded by what the kernel let be dirty at the freeze.
 *
 * The file systems are those of the mount table that have a block device (major number not 0)
 * and are writable, each once however often it is mounted. Only a process with CAP_SYS_ADMIN may
 * freeze; without it nothing is tried and that is reported once. A file system that has no
 * freeze (vfat, say) is left to the sync quietly; any other refusal is reported.
 *
 * A line written to a file on a frozen file system would wait for the thaw, which only this
 * process does: the monitor's own messages, or a shell's that it waits for, where standard output
 * or error is a log file (the init script's). So while anything is frozen both go into pipes, of
 * this process's own, which are written out to them after the thaw: the messages come late, but
 * they come, and in their order.
 *
 * Descriptors are opened with O_CLOEXEC, so that the shell that runs the sync inherits none, and
 * nothing is allocated: the mount table is read through buffers on the stack.
 */
#include "file_systems.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr const char *mount_table_path = "/proc/self/mountinfo";
// What the freeze's helpers report under: the name of the function that callers know.
constexpr const char *freezer = "freeze_file_systems";
// Room for a line with a mount point of a few hundred bytes, escaped: a longer line is reported
// and passed over.
constexpr size_t mount_line_size = 2048;
// The mount table, and the held output after the thaw, are read in chunks of this size.
constexpr size_t read_size = 1024;
constexpr int output_fds[held_streams] = {STDOUT_FILENO, STDERR_FILENO};

// The kernel's interface, by value: the C libraries' headers do not all carry it. ioctl takes its
// request as an unsigned long in glibc and as an int in musl, and the number is the same bits.
#ifdef __GLIBC__
using ioctl_request = unsigned long;
#else
using ioctl_request = int;
#endif
constexpr auto freeze_request = static_cast<ioctl_request>(_IOWR('X', 119, int));  // FIFREEZE
constexpr auto thaw_request = static_cast<ioctl_request>(_IOWR('X', 120, int));    // FITHAW
constexpr unsigned capability_version = 0x20080522;             // _LINUX_CAPABILITY_VERSION_3
constexpr unsigned cap_sys_admin = 21;
constexpr unsigned capability_bits = 32;  // in each word of capget's sets

// capget's header is the version and a process (0, this one); its data, for each word of 32
// capabilities, the effective, permitted and inheritable sets.
constexpr size_t capability_words = 2;
constexpr size_t capability_sets = 3;
constexpr size_t effective_set = 0;

// Whether this process holds CAP_SYS_ADMIN, which the freeze needs. A kernel that cannot say
// leaves it to the freeze itself.
bool may_freeze()
{
	unsigned header[2] = {capability_version, 0};
	unsigned data[capability_words][capability_sets] = {};
	if (syscall(SYS_capget, header, data) != 0)
		return true;
	const unsigned word = data[cap_sys_admin / capability_bits][effective_set];
	return (word >> (cap_sys_admin % capability_bits) & 1) != 0;
}

// The next field of a line whose fields are separated by single spaces, terminated in place;
// null at the line's end.
char *next_field(char *&rest)
{
	if (rest == nullptr)
		return nullptr;
	char *field = rest;
	char *space = strchr(rest, ' ');
	if (space != nullptr) {
		*space = '\0';
		rest = space + 1;
	} else {
		rest = nullptr;
	}
	return field;
}

// A decimal number of at most max_digits digits at text, ended by end, which is passed over.
constexpr int decimal_base = 10;
constexpr int max_digits = 9;
bool parse_number(const char *&text, char end, unsigned &value)
{
	value = 0;
	int digits = 0;
	for (; *text >= '0' && *text <= '9' && digits < max_digits; text++, digits++)
		value = value * decimal_base + static_cast<unsigned>(*text - '0');
	if (digits == 0 || *text != end)
		return false;
	text++;
	return true;
}

// The kernel writes a space, a tab, a newline and a backslash in a path as \ and three octal
// digits.
constexpr int octal_base = 8;
bool is_octal(char c)
{
	return c >= '0' && c < '0' + octal_base;
}

void unescape(char *path)
{
	char *to = path;
	for (const char *from = path; *from != '\0'; to++) {
		if (from[0] == '\\' && is_octal(from[1]) && is_octal(from[2]) && is_octal(from[3])) {
			*to = static_cast<char>(((from[1] - '0') * octal_base + (from[2] - '0')) * octal_base +
						(from[3] - '0'));
			from += 4;
		} else {
			*to = *from++;
		}
	}
	*to = '\0';
}

// Whether a file system that the mount table names is one to freeze and not one already taken:
// then its mount point is opened and added to frozen, unless the descriptor turns out to reach
// another file system (one mounted over it hides it, and it is not frozen).
void take(const mount_entry &entry, frozen_file_systems &frozen)
{
	if (!entry.writable || major(entry.device) == 0)
		return;
	struct stat st;
	for (size_t i = 0; i < frozen.count; i++)
		if (fstat(frozen.fds[i], &st) == 0 && st.st_dev == entry.device)
			return;
	if (frozen.count == max_frozen) {
		printf("%s:too many file systems\n", freezer);
		return;
	}
	const int fd = open(entry.path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0) {
		printf("%s:open mount point failed\n", freezer);
		return;
	}
	if (fstat(fd, &st) != 0 || st.st_dev != entry.device) {
		(void)close(fd);
		return;
	}
	frozen.fds[frozen.count++] = fd;
}

// Reads the mount table and takes each of its file systems to freeze, in its order.
void read_mount_table(frozen_file_systems &frozen)
{
	const int fd = open(mount_table_path, O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		printf("%s:open mount table failed\n", freezer);
		return;
	}
	char line[mount_line_size];
	size_t length = 0;
	bool too_long = false;
	char chunk[read_size];
	ssize_t got;
	while ((got = read(fd, chunk, sizeof chunk)) > 0) {
		for (ssize_t i = 0; i < got; i++) {
			if (chunk[i] != '\n') {
				if (length + 1 < sizeof line)
					line[length++] = chunk[i];
				else
					too_long = true;
				continue;
			}
			line[length] = '\0';
			mount_entry entry;
			if (too_long)
				printf("%s:mount line too long\n", freezer);
			else if (parse_mount(line, entry))
				take(entry, frozen);
			length = 0;
			too_long = false;
		}
	}
	if (got < 0)
		printf("%s:read mount table failed\n", freezer);
	(void)close(fd);
}

}  // namespace

void hold_output(held_output &held)
{
	(void)fflush(stdout);
	for (size_t i = 0; i < held_streams; i++) {
		int ends[2];
		if (pipe2(ends, O_CLOEXEC) != 0)
			continue;
		const int saved = fcntl(output_fds[i], F_DUPFD_CLOEXEC, 0);
		// dup2 leaves the stream's own descriptor without O_CLOEXEC: the shells write there too.
		if (saved < 0 || dup2(ends[1], output_fds[i]) < 0) {
			if (saved >= 0)
				(void)close(saved);
			(void)close(ends[0]);
			(void)close(ends[1]);
			continue;
		}
		(void)close(ends[1]);
		(void)fcntl(ends[0], F_SETFL, O_NONBLOCK);
		held.saved[i] = saved;
		held.pipes[i] = ends[0];
	}
}

// The pipes are read without waiting: a process that the shell left behind may still hold one
// open. A pipe holds 64 KiB on Linux, a line a second for half an hour: what writes more waits.
void release_output(held_output &held)
{
	(void)fflush(stdout);
	for (size_t i = 0; i < held_streams; i++) {
		if (held.saved[i] < 0)
			continue;
		(void)dup2(held.saved[i], output_fds[i]);
		(void)close(held.saved[i]);
		char chunk[read_size];
		ssize_t got;
		while ((got = read(held.pipes[i], chunk, sizeof chunk)) > 0)
			(void)write(output_fds[i], chunk, static_cast<size_t>(got));
		(void)close(held.pipes[i]);
		held.saved[i] = held.pipes[i] = -1;
	}
}

bool parse_mount(char *line, mount_entry &entry)
{
	// ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
	char *rest = line;
	(void)next_field(rest);
	(void)next_field(rest);
	const char *numbers = next_field(rest);
	(void)next_field(rest);
	char *path = next_field(rest);
	if (numbers == nullptr || path == nullptr)
		return false;
	unsigned major_number;
	unsigned minor_number;
	if (!parse_number(numbers, ':', major_number) || !parse_number(numbers, '\0', minor_number))
		return false;
	const char *field = next_field(rest);
	while (field != nullptr && strcmp(field, "-") != 0)
		field = next_field(rest);
	(void)next_field(rest);
	(void)next_field(rest);
	const char *super_options = next_field(rest);
	if (super_options == nullptr)
		return false;
	unescape(path);
	entry.device = makedev(major_number, minor_number);
	entry.path = path;
	entry.writable = strncmp(super_options, "rw", 2) == 0 &&
			 (super_options[2] == '\0' || super_options[2] == ',');
	return true;
}

void freeze_file_systems(frozen_file_systems &frozen)
{
	if (!may_freeze()) {
		printf("%s:freeze not permitted\n", __func__);
		return;
	}
	read_mount_table(frozen);
	if (frozen.count > 0)
		hold_output(frozen.held);

	// From the last mounted to the first; those that are not frozen leave the list.
	size_t kept = 0;
	int fds[max_frozen] = {};
	for (size_t i = frozen.count; i-- > 0;) {
		const int fd = frozen.fds[i];
		if (ioctl(fd, freeze_request, 0) == 0) {
			fds[kept++] = fd;
			continue;
		}
		if (errno != EOPNOTSUPP)
			printf("%s:freeze failed\n", __func__);
		(void)close(fd);
	}
	memcpy(frozen.fds, fds, kept * sizeof fds[0]);
	frozen.count = kept;
}

void thaw_file_systems(frozen_file_systems &frozen)
{
	while (frozen.count > 0) {
		const int fd = frozen.fds[--frozen.count];
		if (ioctl(fd, thaw_request, 0) != 0)
			printf("%s:thaw failed\n", __func__);
		(void)close(fd);
	}
	release_output(frozen.held);
}
