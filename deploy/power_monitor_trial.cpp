/* power_monitor_trial: the acceptance trial of a device that power_monitor guards, on the device
 * itself, across a real unplug: whether what an application wrote before USB went offline is on
 * the storage when the device comes back up.
 *
 *   power_monitor_trial write [-r] [-s MIB] DIR
 *       makes DIR, which must not exist yet (its parent root's or the caller's, writable by no one
 *       else unless sticky, on a file system that is not in memory), and writes there flat out, as
 *       an application that never calls fsync: numbered records of record_bytes appended to
 *       DIR/records (at most MIB MiB, 1024 unless told, and half the free space; then it waits),
 *       or with -r, random pages overwritten in DIR/pages, a file of MIB MiB (64 unless told) made
 *       and synced first. Every byte of a record or a page follows from the run, its number and
 *       its version, and its last bytes are a checksum of the rest. A thread of its own reads the
 *       chip's online attribute, the monitor's, every watch_ms; the moment it reads 0 it takes the
 *       count of writes completed by then and records it in DIR/trial, written in place, past the
 *       page cache where the file system allows it and through to the storage, the only sync the
 *       trial asks for after its start. The writes go on as an
 *       application's would, until the power goes. It refuses to start where the attribute cannot
 *       be read or reads 0. It never halts anything and never writes outside DIR. Interrupted
 *       (INT, TERM, HUP) it stops and exits 1 where it had recorded no unplug, else 0.
 *   power_monitor_trial check DIR
 *       after the device is back up: DIR's records or pages against what was written before the
 *       unplug, byte for byte. Exit 0 when all of it was kept, 1 when any was lost or where no
 *       unplug was recorded (nothing is shown then), 2 for bad arguments and for a DIR that is not
 *       a trial's.
 *   power_monitor_trial clean DIR
 *       removes a trial's DIR and what the trial made in it; refuses (2) a DIR that is not a
 *       trial's or that holds anything else.
 *
 * Write k of the pages goes to page x_k mod P of P pages, x_k = 16807^k mod (2^31 - 1), so that the
 * check can tell which page each write went to: a page must hold the last version that writes 1 to
 * N gave it, or the version of a later write to it, made after the unplug.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr const char *online_path = "/sys/class/power_supply/MP272X_usb/online";
constexpr const char *state_name = "trial";
constexpr const char *records_name = "records";
constexpr const char *pages_name = "pages";
constexpr const char *magic = "power_monitor_trial 1";
// A block's header: "power_monitor_trial RUN WHAT", RUN in sum_digits hexadecimal digits.
constexpr char block_prefix[] = "power_monitor_trial ";
constexpr size_t prefix_length = sizeof block_prefix - 1;

constexpr size_t record_bytes = 4096;
constexpr size_t header_bytes = 64;
constexpr size_t sum_digits = 16;
constexpr size_t body_end = record_bytes - sum_digits;
// Where a block's header names what it is, after the prefix, the run and a space.
constexpr size_t name_offset = prefix_length + sum_digits + 1;
constexpr size_t state_bytes = 4096;
constexpr size_t status_size = 8;
// Room for a field of the state: a name or a number and its end.
constexpr size_t number_room = 32;
constexpr int decimal = 10;
constexpr int hexadecimal = 16;
constexpr long watch_ms = 10;
constexpr long nanoseconds_per_ms = 1000000;
constexpr unsigned long long mib = 1048576;
constexpr unsigned long long default_records_mib = 1024;
constexpr unsigned long long default_pages_mib = 64;
constexpr unsigned long long most_mib = 65536;
// Park and Miller's minimal standard generator: which page each write goes to.
constexpr unsigned long long generator = 16807;
constexpr unsigned long long modulus = 2147483647;
// FNV-1a, 64 bits: the records' checksums and the state's.
constexpr uint64_t fnv_offset = 14695981039346656037ULL;
constexpr uint64_t fnv_prime = 1099511628211ULL;
// splitmix64's constants: the bytes of a record's body.
constexpr uint64_t mix_step = 0x9e3779b97f4a7c15ULL;
constexpr uint64_t mix_one = 0xbf58476d1ce4e5b9ULL;
constexpr uint64_t mix_two = 0x94d049bb133111ebULL;
constexpr unsigned mix_shift_one = 30;
constexpr unsigned mix_shift_two = 27;
constexpr unsigned mix_shift_three = 31;
constexpr unsigned byte_bits = 8;
constexpr uint64_t byte_mask = 0xff;
constexpr int bad_usage = 2;
constexpr mode_t private_mode = 0700;
constexpr mode_t file_mode = 0600;
constexpr mode_t others_write = 0022;
constexpr mode_t permission_bits = 0777;
// File systems that keep their files in memory: a cut loses them whatever the monitor does.
constexpr long tmpfs_magic = 0x01021994;
constexpr long ramfs_magic = 0x858458f6;
// How many lost pages the check names.
constexpr unsigned named_losses = 3;

enum class workload { records, pages };

// What DIR/trial says: the run, its workload, and the count of writes completed at the unplug.
struct trial_state {
	uint64_t run = 0;
	workload kind = workload::records;
	unsigned long long count = 0;  // the records' limit, or the pages in the file
	bool unplugged = false;
	unsigned long long completed = 0;
	bool writing = true;  // whether the writes were still going on at the unplug
};

volatile sig_atomic_t stop = 0;
unsigned long long completed_writes = 0;
bool limit_reached = false;

void on_stop(int /*signal*/)
{
	stop = 1;
}

int usage()
{
	(void)fputs("usage: power_monitor_trial write [-r] [-s MIB] DIR | check DIR | clean DIR\n", stderr);
	return bad_usage;
}

int refused(const char *what, const char *why)
{
	(void)fprintf(stderr, "power_monitor_trial: %s: %s\n", what, why);
	return bad_usage;
}

uint64_t fnv(const char *bytes, size_t length)
{
	uint64_t hash = fnv_offset;
	for (size_t at = 0; at < length; ++at) {
		hash ^= static_cast<unsigned char>(bytes[at]);
		hash *= fnv_prime;
	}
	return hash;
}

uint64_t mixed(uint64_t &state)
{
	uint64_t z = (state += mix_step);
	z = (z ^ (z >> mix_shift_one)) * mix_one;
	z = (z ^ (z >> mix_shift_two)) * mix_two;
	return z ^ (z >> mix_shift_three);
}

// The one record or page that NAME (its header) and SEED give: the header padded to header_bytes
// with a newline, the body from the seed, the checksum in hexadecimal.
void make_block(char *block, const char *name, uint64_t seed)
{
	memset(block, ' ', header_bytes);
	const size_t length = strlen(name);
	memcpy(block, name, length < header_bytes - 1 ? length : header_bytes - 1);
	block[header_bytes - 1] = '\n';
	uint64_t state = seed;
	for (size_t at = header_bytes; at < body_end; at += sizeof(uint64_t)) {
		uint64_t word = mixed(state);
		for (size_t byte = 0; byte < sizeof(uint64_t) && at + byte < body_end; ++byte, word >>= byte_bits)
			block[at + byte] = static_cast<char>(word & byte_mask);
	}
	char sum[sum_digits + 1];
	(void)snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(fnv(block, body_end)));
	memcpy(block + body_end, sum, sum_digits);
}

void make_record(char *block, uint64_t run, unsigned long long number)
{
	char name[header_bytes];
	(void)snprintf(name, sizeof name, "%s%016llx record %llu", block_prefix, static_cast<unsigned long long>(run), number);
	make_block(block, name, run ^ (number * mix_step));
}

void make_page(char *block, uint64_t run, unsigned long long page, unsigned long long version)
{
	char name[header_bytes];
	(void)snprintf(name, sizeof name, "%s%016llx page %llu version %llu", block_prefix,
		static_cast<unsigned long long>(run), page, version);
	make_block(block, name, run ^ (page * mix_one) ^ (version * mix_step));
}

// The page that write K goes to, of the state's pages: x_K mod pages, x_K = generator^K mod modulus.
unsigned long long page_of(const trial_state &state, unsigned long long k)
{
	unsigned long long x = 1;
	unsigned long long base = generator;
	for (; k > 0; k >>= 1U) {
		if ((k & 1U) != 0)
			x = x * base % modulus;
		base = base * base % modulus;
	}
	return x % state.count;
}

// The state's text, one "NAME VALUE" a line, its checksum last, in state_bytes zero-padded. An
// unplug not yet seen is "none".
void state_text(const trial_state &state, char *text)
{
	memset(text, 0, state_bytes);
	char unplug[number_room] = "none";
	if (state.unplugged)
		(void)snprintf(unplug, sizeof unplug, "%llu", state.completed);
	const int length = snprintf(text, state_bytes, "%s\nrun %016llx\nworkload %s\nrecord_bytes %zu\ncount %llu\nunplug %s\nwriting %s\n",
		magic, static_cast<unsigned long long>(state.run), state.kind == workload::pages ? pages_name : records_name,
		record_bytes, state.count, unplug, state.writing ? "on" : "stopped");
	(void)snprintf(text + length, state_bytes - static_cast<size_t>(length), "sum %016llx\n",
		static_cast<unsigned long long>(fnv(text, static_cast<size_t>(length))));
}

// The value of the line "NAME VALUE" in TEXT, up to its newline, into VALUE: whether there is one.
template <size_t name_size>
bool field(const char *text, const char (&name)[name_size], char *value)
{
	char key[number_room];
	(void)snprintf(key, sizeof key, "\n%s ", name);
	const char *at = strstr(text, key);
	if (at == nullptr)
		return false;
	at += strlen(key);
	const size_t length = strcspn(at, "\n");
	if (length == 0 || length >= number_room)
		return false;
	memcpy(value, at, length);
	value[length] = '\0';
	return true;
}

// TEXT, a whole number in BASE, into NUMBER: whether it is one.
bool number_of(const char *text, int base, unsigned long long &number)
{
	char *end = nullptr;
	errno = 0;
	number = strtoull(text, &end, base);
	return errno == 0 && end != text && *end == '\0' && text[0] != '-';
}

// TEXT as state_text writes it, its checksum right: whether it is.
bool parse_state(const char *text, trial_state &state)
{
	char value[number_room];
	unsigned long long number = 0;
	const char *sum = strstr(text, "\nsum ");
	if (sum == nullptr || strncmp(text, magic, strlen(magic)) != 0 || !field(sum, "sum", value) ||
	    !number_of(value, hexadecimal, number) || number != fnv(text, static_cast<size_t>(sum + 1 - text)))
		return false;
	if (!field(text, "run", value) || !number_of(value, hexadecimal, number))
		return false;
	state.run = number;
	if (!field(text, "record_bytes", value) || !number_of(value, decimal, number) || number != record_bytes)
		return false;
	if (!field(text, "count", value) || !number_of(value, decimal, state.count) || state.count == 0)
		return false;
	if (!field(text, "workload", value))
		return false;
	state.kind = strcmp(value, pages_name) == 0 ? workload::pages : workload::records;
	if (!field(text, "unplug", value))
		return false;
	state.unplugged = strcmp(value, "none") != 0;
	if (state.unplugged && !number_of(value, decimal, state.completed))
		return false;
	if (!field(text, "writing", value))
		return false;
	state.writing = strcmp(value, "on") == 0;
	return true;
}

bool write_state(int file, const trial_state &state)
{
	// Aligned for a descriptor opened with O_DIRECT.
	alignas(state_bytes) static char text[state_bytes];
	state_text(state, text);
	return pwrite(file, text, state_bytes, 0) == static_cast<ssize_t>(state_bytes) && fdatasync(file) == 0;
}

// The attribute as the monitor reads it: whether it could be read, and into STATUS.
bool read_online(char *status)
{
	const int file = open(online_path, O_RDONLY | O_CLOEXEC);
	if (file < 0)
		return false;
	const ssize_t got = read(file, status, status_size - 1);
	(void)close(file);
	if (got < 0)
		return false;
	status[got] = '\0';
	return true;
}

bool offline(const char *status)
{
	return status[0] != '\0' && atoi(status) == 0;  // NOLINT(cert-err34-c)
}

struct watch {
	int state_file;
	trial_state state;
	const char *dir;
};

// The watcher: the attribute every watch_ms until it reads 0, then the count of writes completed
// taken at once and recorded.
void *watch_online(void *argument)
{
	watch &w = *static_cast<watch *>(argument);
	const timespec interval{0, watch_ms * nanoseconds_per_ms};
	char status[status_size] = "";
	while (!(read_online(status) && offline(status)))
		(void)nanosleep(&interval, nullptr);
	w.state.completed = __atomic_load_n(&completed_writes, __ATOMIC_ACQUIRE);
	w.state.writing = !__atomic_load_n(&limit_reached, __ATOMIC_ACQUIRE);
	w.state.unplugged = true;
	const bool recorded = write_state(w.state_file, w.state);
	printf("power_monitor_trial: USB offline after %llu writes completed (%llu bytes): %s\n", w.state.completed,
		w.state.completed * record_bytes, recorded ? "recorded" : "NOT RECORDED");
	if (recorded)
		printf("power_monitor_trial: once the device is back up: power_monitor_trial check %s\n", w.dir);
	(void)fflush(stdout);
	return nullptr;
}

void counted(unsigned long long written)
{
	__atomic_store_n(&completed_writes, written, __ATOMIC_RELEASE);
}

// Appended records, until the limit, then nothing more: whether every write was whole.
bool write_records(int file, const trial_state &state)
{
	static char block[record_bytes];
	unsigned long long written = 0;
	while (stop == 0 && written < state.count) {
		make_record(block, state.run, written + 1);
		if (write(file, block, record_bytes) != static_cast<ssize_t>(record_bytes))
			return false;
		counted(++written);
	}
	if (written == state.count) {
		__atomic_store_n(&limit_reached, true, __ATOMIC_RELEASE);
		printf("power_monitor_trial: the records' limit reached (%llu): nothing more is written; unplug now\n", written);
		(void)fflush(stdout);
	}
	return true;
}

// Random pages, on and on: whether every write was whole.
bool write_pages(int file, const trial_state &state)
{
	static char block[record_bytes];
	unsigned long long x = 1;
	for (unsigned long long k = 1; stop == 0; ++k) {
		x = x * generator % modulus;
		const unsigned long long page = x % state.count;
		make_page(block, state.run, page, k);
		if (pwrite(file, block, record_bytes, static_cast<off_t>(page * record_bytes)) != static_cast<ssize_t>(record_bytes))
			return false;
		counted(k);
	}
	return true;
}

// Every page at version 0, synced, so that the pages' writes overwrite what is on the storage.
bool make_pages(int file, const trial_state &state)
{
	static char block[record_bytes];
	for (unsigned long long page = 0; page < state.count; ++page) {
		make_page(block, state.run, page, 0);
		if (write(file, block, record_bytes) != static_cast<ssize_t>(record_bytes))
			return false;
	}
	return fsync(file) == 0;
}

// PATH's parent: root's or the caller's, and writable by no one else unless sticky, as is every
// directory above it, so that no other user can swap DIR for a link of their choice.
bool safe_parent(const char *path, char *why, size_t room)
{
	char parent[PATH_MAX];
	(void)snprintf(parent, sizeof parent, "%s", path);
	char *slash = strrchr(parent, '/');
	if (slash == nullptr)
		(void)snprintf(parent, sizeof parent, ".");
	else if (slash == parent)
		parent[1] = '\0';
	else
		*slash = '\0';
	char resolved[PATH_MAX];
	if (realpath(parent, resolved) == nullptr) {
		(void)snprintf(why, room, "%s: %s", parent, strerror(errno));
		return false;
	}
	for (;;) {
		struct stat status {};
		if (stat(resolved, &status) != 0 || (status.st_uid != 0 && status.st_uid != geteuid()) ||
		    ((status.st_mode & others_write) != 0 && (status.st_mode & S_ISVTX) == 0)) {
			(void)snprintf(why, room, "%s could be changed by another user", resolved);
			return false;
		}
		if (strcmp(resolved, "/") == 0)
			return true;
		slash = strrchr(resolved, '/');
		if (slash == resolved)
			slash[1] = '\0';
		else
			*slash = '\0';
	}
}

// DIR made, the trial's own, on storage that keeps its files: its descriptor, or -1, told why.
int make_dir(const char *dir)
{
	char why[PATH_MAX * 2];
	if (!safe_parent(dir, why, sizeof why))
		return refused(dir, why), -1;
	if (mkdir(dir, private_mode) != 0)
		return refused(dir, errno == EEXIST ? "exists already: the trial writes only in a directory that it makes" : strerror(errno)), -1;
	const int file = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	struct stat status {};
	struct statfs system {};
	if (file < 0 || fstat(file, &status) != 0 || status.st_uid != geteuid() || (status.st_mode & permission_bits) != private_mode)
		return refused(dir, "not the directory that it made"), -1;
	if (fstatfs(file, &system) != 0 || system.f_type == tmpfs_magic || system.f_type == ramfs_magic) {
		(void)close(file);
		(void)rmdir(dir);
		return refused(dir, "on a file system in memory, which loses everything at a cut: name a directory on the storage"), -1;
	}
	return file;
}

// The MiB that -s gives, or DEFAULT: whether it is a whole number from 1 to most_mib.
bool size_of(const char *text, unsigned long long &size)
{
	char *end = nullptr;
	errno = 0;
	const unsigned long long value = strtoull(text, &end, 10);
	if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || value == 0 || value > most_mib)
		return false;
	size = value;
	return true;
}

int create(int dir, const char *name)
{
	return openat(dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode);
}

void catch_stops()
{
	struct sigaction action {};
	action.sa_handler = on_stop;
	(void)sigaction(SIGINT, &action, nullptr);
	(void)sigaction(SIGTERM, &action, nullptr);
	(void)sigaction(SIGHUP, &action, nullptr);
}

uint64_t new_run()
{
	uint64_t run = 0;
	if (getrandom(&run, sizeof run, 0) != static_cast<ssize_t>(sizeof run))
		run = static_cast<uint64_t>(time(nullptr)) ^ (static_cast<uint64_t>(getpid()) << (4U * byte_bits));
	return run;
}

// The files made and DIR's entries synced: the state's descriptor, or -1.
int start_files(int dir, const char *path, const trial_state &state, int &data)
{
	const int state_file = create(dir, state_name);
	data = create(dir, state.kind == workload::pages ? pages_name : records_name);
	if (state_file < 0 || data < 0 || !write_state(state_file, state) || fsync(state_file) != 0 ||
	    (state.kind == workload::pages && !make_pages(data, state)) || fsync(dir) != 0) {
		refused(path, strerror(errno));
		return -1;
	}
	if (state.kind == workload::records && (close(data) != 0 ||
		    (data = openat(dir, records_name, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC)) < 0)) {
		refused(path, strerror(errno));
		return -1;
	}
	return state_file;
}

// The options of write into STATE and SIZE (MiB, 0 for the default): DIR's index, or 0.
int write_options(int argc, char **argv, trial_state &state, unsigned long long &size)
{
	int option = 0;
	while ((option = getopt(argc, argv, "+rs:")) != -1) {
		if (option == 'r')
			state.kind = workload::pages;
		else if (option != 's' || !size_of(optarg, size))
			return 0;
	}
	return optind == argc - 1 ? optind : 0;
}

// The chip's attribute readable and USB online: 0, or refused.
int online_at_start()
{
	char status[status_size] = "";
	if (!read_online(status))
		return refused(online_path, "cannot be read: the trial needs the chip that the monitor watches");
	if (offline(status))
		return refused(online_path, "reads 0, USB offline: plug it in before the trial starts");
	return 0;
}

// How many records or pages STATE's workload takes in DIR, of SIZE MiB (or the default): the
// records at most half the free space, the pages' file no more than that. 0 where it does not fit.
unsigned long long count_for(int dir, const trial_state &state, unsigned long long size)
{
	struct statvfs space {};
	if (fstatvfs(dir, &space) != 0)
		return 0;
	const unsigned long long half_free = space.f_bavail * space.f_frsize / 2 / record_bytes;
	const unsigned long long default_mib = state.kind == workload::pages ? default_pages_mib : default_records_mib;
	const unsigned long long wanted = (size != 0 ? size : default_mib) * mib / record_bytes;
	if (state.kind == workload::pages)
		return wanted <= half_free ? wanted : 0;
	return wanted < half_free ? wanted : half_free;
}

// Whether the state in STATE_FILE has the unplug recorded.
bool unplug_recorded(int state_file)
{
	char text[state_bytes + 1] = "";
	trial_state now;
	return pread(state_file, text, state_bytes, 0) > 0 && parse_state(text, now) && now.unplugged;
}

// Once the writes have ended, the signal that stops the trial awaited: 0 where it had recorded
// the unplug, else 1.
int stopped(int state_file, const char *path)
{
	while (stop == 0)
		(void)pause();
	// The watcher may be in its sleep: the process's end ends it.
	const bool recorded = unplug_recorded(state_file);
	if (!recorded)
		printf("power_monitor_trial: stopped before any unplug: nothing to check (power_monitor_trial clean %s)\n", path);
	return recorded ? 0 : 1;
}

int write_trial(int argc, char **argv)
{
	trial_state state;
	unsigned long long size = 0;
	const int at = write_options(argc, argv, state, size);
	if (at == 0)
		return usage();
	const char *path = argv[at];
	if (online_at_start() != 0)
		return bad_usage;
	const int dir = make_dir(path);
	if (dir < 0)
		return bad_usage;
	state.count = count_for(dir, state, size);
	if (state.count == 0) {
		(void)close(dir);
		(void)rmdir(path);
		return refused(path, "not room for the pages' file and as much again");
	}
	state.run = new_run();
	int data = -1;
	const int state_file = start_files(dir, path, state, data);
	if (state_file < 0)
		return bad_usage;
	catch_stops();
	const bool pages = state.kind == workload::pages;
	printf("power_monitor_trial: writing %s of %zu bytes in %s flat out (%llu %s); unplug USB when you will\n",
		pages ? "random pages" : "appended records", record_bytes, path, state.count,
		pages ? "pages in the file" : "records at most");
	(void)fflush(stdout);
	// The unplug's record goes past the page cache where the file system lets it (O_DIRECT), so
	// that the kernel's dirty limit, which the writes keep it at, does not hold it back; written
	// through (O_DSYNC) to the storage.
	int record_file = openat(dir, state_name, O_WRONLY | O_DIRECT | O_DSYNC | O_NOFOLLOW | O_CLOEXEC);
	if (record_file < 0)
		record_file = state_file;
	watch w{record_file, state, path};
	pthread_t watcher{};
	if (pthread_create(&watcher, nullptr, watch_online, &w) != 0)
		return refused("thread", strerror(errno));
	if (!(pages ? write_pages(data, state) : write_records(data, state))) {
		(void)fprintf(stderr, "power_monitor_trial: a write failed: %s: nothing more is written\n", strerror(errno));
		// Before the unplug the trial has failed; after it, the device is on its way down.
		if (!unplug_recorded(state_file))
			return bad_usage;
	}
	return stopped(state_file, path);
}

// DIR, a trial's: its descriptor and its state read, or -1, refused.
int open_trial(const char *path, trial_state &state)
{
	const int dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (dir < 0)
		return refused(path, strerror(errno)), -1;
	const int file = openat(dir, state_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	char text[state_bytes + 1] = "";
	const bool read_whole = file >= 0 && read(file, text, state_bytes) == static_cast<ssize_t>(state_bytes);
	if (file >= 0)
		(void)close(file);
	if (!read_whole || !parse_state(text, state)) {
		(void)close(dir);
		return refused(path, "not a trial's directory (no trial state in it that power_monitor_trial wrote)"), -1;
	}
	return dir;
}

// The length of the name that a block's header gives from NAME on, without the padding.
int name_length(const char *name)
{
	size_t length = strcspn(name, "\n");
	while (length > 0 && name[length - 1] == ' ')
		--length;
	return static_cast<int>(length);
}

// What BLOCK, GOT bytes read where EXPECTED should be, is, in a few words, into WHAT.
void describe(char *what, size_t room, const char *block, ssize_t got, const char *expected)
{
	size_t zeros = 0;
	while (got > 0 && zeros < static_cast<size_t>(got) && block[zeros] == '\0')
		++zeros;
	size_t at = 0;
	while (at < record_bytes && block[at] == expected[at])
		++at;
	if (got <= 0)
		(void)snprintf(what, room, "nothing: the file ends before it");
	else if (zeros == static_cast<size_t>(got))
		(void)snprintf(what, room, "zeros");
	else if (got < static_cast<ssize_t>(record_bytes))
		(void)snprintf(what, room, "%zd bytes of it: the file ends there", got);
	else if (at >= name_offset && at < header_bytes)
		// A block of this run, but another one.
		(void)snprintf(what, room, "%.*s in its place", name_length(block + name_offset), block + name_offset);
	else
		(void)snprintf(what, room, "other bytes from its byte %zu on", at);
}

int check_records(int dir, const trial_state &state)
{
	const int file = openat(dir, records_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	static char block[record_bytes];
	static char expected[record_bytes];
	const unsigned long long before = state.completed;
	unsigned long long kept = 0;
	unsigned long long first_lost = 0;
	char what[header_bytes * 2] = "";
	for (unsigned long long number = 1; number <= before; ++number) {
		make_record(expected, state.run, number);
		const ssize_t got = file < 0 ? 0 : pread(file, block, record_bytes, static_cast<off_t>((number - 1) * record_bytes));
		if (got == static_cast<ssize_t>(record_bytes) && memcmp(block, expected, record_bytes) == 0) {
			++kept;
			continue;
		}
		if (first_lost == 0) {
			first_lost = number;
			describe(what, sizeof what, block, got, expected);
		}
	}
	unsigned long long after = 0;
	for (unsigned long long number = before + 1; file >= 0 && number <= state.count; ++number, ++after) {
		make_record(expected, state.run, number);
		if (pread(file, block, record_bytes, static_cast<off_t>((number - 1) * record_bytes)) != static_cast<ssize_t>(record_bytes) ||
		    memcmp(block, expected, record_bytes) != 0)
			break;
	}
	if (file >= 0)
		(void)close(file);
	printf("written before the unplug: records 1 to %llu (%llu bytes)%s\n", before, before * record_bytes,
		state.writing ? ", and the writes went on" : ", the records' limit reached before it");
	printf("kept: %llu of the %llu records, byte for byte (%llu bytes)\n", kept, before, kept * record_bytes);
	if (first_lost != 0)
		printf("lost: %llu records (%llu bytes), the first record %llu, at byte %llu: %s\n", before - kept,
			(before - kept) * record_bytes, first_lost, (first_lost - 1) * record_bytes, what);
	printf("written after the unplug and kept too: %llu records (not judged)\n", after);
	return kept == before ? 0 : 1;
}

struct page_finding {
	unsigned long long kept = 0;
	unsigned long long later = 0;
	unsigned long long stale = 0;
	unsigned long long bad = 0;
	unsigned long long named = 0;
};

struct page_read {
	bool whole = false;  // a page of this trial, byte for byte, whichever version
	unsigned long long version = 0;
};

// What BLOCK, GOT bytes read at page P, holds.
page_read read_page(const char *block, ssize_t got, const trial_state &state, unsigned long long p)
{
	page_read found;
	char header[header_bytes];
	const int length = snprintf(header, sizeof header, "%s%016llx page %llu version ", block_prefix,
		static_cast<unsigned long long>(state.run), p);
	if (got != static_cast<ssize_t>(record_bytes) || length <= 0 || strncmp(block, header, static_cast<size_t>(length)) != 0)
		return found;
	char *end = nullptr;
	errno = 0;
	found.version = strtoull(block + length, &end, decimal);
	if (errno != 0 || *end != ' ' || (found.version != 0 && page_of(state, found.version) != p))
		return found;
	static char expected[record_bytes];
	make_page(expected, state.run, p, found.version);
	found.whole = memcmp(block, expected, record_bytes) == 0;
	return found;
}

// Page P as found in BLOCK against LAST, the version that writes 1 to the unplug's left in it.
void judge_page(const char *block, ssize_t got, const trial_state &state, unsigned long long p,
	unsigned long long last, page_finding &found)
{
	const page_read page = read_page(block, got, state, p);
	if (page.whole && page.version == last)
		++found.kept;
	else if (page.whole && page.version > last)
		++found.later;
	else if (page.whole)
		++found.stale;
	else
		++found.bad;
	if (!(page.whole && page.version >= last) && found.named++ < named_losses) {
		if (page.whole)
			printf("lost: page %llu holds version %llu, not %llu\n", p, page.version, last);
		else
			printf("lost: page %llu is not a whole page of this trial (version %llu was due)\n", p, last);
	}
}

int check_pages(int dir, const trial_state &state)
{
	const int file = openat(dir, pages_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	if (file < 0)
		return refused(pages_name, strerror(errno));
	auto *last = static_cast<unsigned long long *>(calloc(state.count, sizeof(unsigned long long)));
	if (last == nullptr)
		return close(file), refused("memory", strerror(errno));
	unsigned long long x = 1;
	for (unsigned long long k = 1; k <= state.completed; ++k) {
		x = x * generator % modulus;
		last[x % state.count] = k;
	}
	printf("written before the unplug: %llu writes of random pages in a file of %llu pages (%llu bytes)\n",
		state.completed, state.count, state.completed * record_bytes);
	static char block[record_bytes];
	page_finding found;
	for (unsigned long long p = 0; p < state.count; ++p) {
		const ssize_t got = pread(file, block, record_bytes, static_cast<off_t>(p * record_bytes));
		judge_page(block, got, state, p, last[p], found);
	}
	free(last);
	(void)close(file);
	const unsigned long long lost = found.stale + found.bad;
	printf("kept: %llu of the %llu pages hold the last version written before the unplug, byte for byte, %llu of them a later one\n",
		found.kept + found.later, state.count, found.later);
	if (lost != 0)
		printf("lost: %llu pages (%llu bytes): %llu of an older version, %llu not whole\n", lost, lost * record_bytes,
			found.stale, found.bad);
	return lost == 0 ? 0 : 1;
}

int check_trial(const char *path)
{
	trial_state state;
	const int dir = open_trial(path, state);
	if (dir < 0)
		return bad_usage;
	int result = 1;
	if (!state.unplugged)
		printf("no unplug recorded: the trial was stopped before one, or its record of it was lost at the cut\n");
	else
		result = state.kind == workload::pages ? check_pages(dir, state) : check_records(dir, state);
	(void)close(dir);
	if (result == bad_usage)
		return result;
	printf("verdict: %s\n", result == 0 ? "kept" : state.unplugged ? "lost" : "not shown");
	return result;
}

// Whether DIR holds only what the trial made in it: its state and the workload's file.
bool only_the_trial(int dir, const char *data)
{
	const int copy = dup(dir);
	DIR *entries = copy < 0 ? nullptr : fdopendir(copy);
	if (entries == nullptr)
		return false;
	bool only = true;
	for (const dirent *entry = readdir(entries); entry != nullptr; entry = readdir(entries)) {
		const char *name = entry->d_name;
		if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && strcmp(name, state_name) != 0 && strcmp(name, data) != 0)
			only = false;
	}
	(void)closedir(entries);
	return only;
}

int clean_trial(const char *path)
{
	trial_state state;
	const int dir = open_trial(path, state);
	if (dir < 0)
		return bad_usage;
	const char *data = state.kind == workload::pages ? pages_name : records_name;
	if (!only_the_trial(dir, data)) {
		(void)close(dir);
		return refused(path, "holds files that the trial did not make: nothing removed");
	}
	const bool removed = (unlinkat(dir, data, 0) == 0 || errno == ENOENT) && unlinkat(dir, state_name, 0) == 0;
	(void)close(dir);
	if (!removed || rmdir(path) != 0)
		return refused(path, strerror(errno));
	printf("power_monitor_trial: %s removed\n", path);
	return 0;
}

}  // namespace

int main(int argc, char **argv)
{
	if (argc < 3)
		return usage();
	if (strcmp(argv[1], "write") == 0)
		return write_trial(argc - 1, argv + 1);
	if (argc != 3)
		return usage();
	if (strcmp(argv[1], "check") == 0)
		return check_trial(argv[2]);
	if (strcmp(argv[1], "clean") == 0)
		return clean_trial(argv[2]);
	return usage();
}
