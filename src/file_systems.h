// file_systems: hold the device's writable file systems still while the shutdown flushes them.
#ifndef FILE_SYSTEMS_H
#define FILE_SYSTEMS_H

#include <stddef.h>
#include <sys/types.h>

// More writable block-backed file systems than a device mounts; one beyond is reported and left
// to the sync alone.
constexpr size_t max_frozen = 32;

// Standard output and error, while they are held: the descriptors that they had, kept aside, and
// the read ends of the pipes that stand in for them; -1 where not held.
constexpr size_t held_streams = 2;
struct held_output {
	int saved[held_streams] = {-1, -1};
	int pipes[held_streams] = {-1, -1};
};

// The file systems that freeze_file_systems froze, in the order it froze them, each by a
// descriptor of its mount point, and the output held meanwhile; owned by the caller from the
// freeze to the thaw.
struct frozen_file_systems {
	int fds[max_frozen] = {};
	size_t count = 0;
	held_output held;
};

// Freezes every writable block-backed file system in the mount table: each is written back whole
// and then takes no new writes until it is thawed, so that what a flush must write is what was
// dirty at the freeze, whatever applications write meanwhile. Those mounted later are frozen
// first (a file system in a file of another must be written before the other stops). A file
// system that cannot be frozen is left to the sync; every failure is reported as one line on
// standard output. Where anything is to be frozen, standard output and error are held in pipes
// until the thaw, so that no line written to a frozen file waits for it. Fills frozen, which must
// be as it is made.
void freeze_file_systems(frozen_file_systems &frozen);

// Thaws what freeze_file_systems froze, in the reverse order, and closes its descriptors; then
// writes out what standard output and error took meanwhile. frozen is empty afterwards. A
// failure is reported as one line.
void thaw_file_systems(frozen_file_systems &frozen);

// Standard output and error each into a pipe of its own, the descriptors that they had kept
// aside in held, which must be as it is made; where a pipe cannot be had, that one is left as it
// is. What this process and its
// children write to them meanwhile waits in the pipes.
void hold_output(held_output &held);

// Standard output and error back where they were, and what the pipes took written out to them,
// in its order; held is empty afterwards.
void release_output(held_output &held);

// One line of /proc/self/mountinfo, without its newline, as the freeze reads it.
struct mount_entry {
	dev_t device;      // the file system's, as stat gives it; major 0 is none (tmpfs, proc)
	const char *path;  // the mount point, unescaped, within the line
	bool writable;     // the file system is, whatever this mount's own read-only flag says
};

// Parses line, unescaping its mount point in place; false when it is not a mount table line.
bool parse_mount(char *line, mount_entry &entry);

#endif
