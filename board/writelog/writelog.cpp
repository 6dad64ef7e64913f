/* writelog: read the log that the kernel's log-writes device-mapper target keeps of a disk's
 * writes, and rebuild the disk's image as it stood at any entry of that log.
 *
 *   writelog list [-a] LOG
 *       one line per entry, in log order: "N FLAGS", then " SECTOR COUNT" for a write or a
 *       discard, or " TEXT" for a mark (what is not printable ASCII shown as '?'). N counts from
 *       1; FLAGS are words joined by commas, in this order: write (the entry carries data),
 *       flush, fua, discard, mark, metadata. SECTOR and COUNT are in the log's sector size, as
 *       the log holds them.
 *   writelog points [-a] LOG
 *       the lines of list for the flush points and the marks only. A flush point is an entry
 *       after which the disk had made writes durable: a flush (whose own data, if any, is not
 *       durable by it) or a FUA write (a journal's commit block, say, which follows its flush);
 *       the state after it is one that a disk whose write cache forgets what it has not flushed
 *       could have kept at a power cut.
 *   writelog replay [-a] LOG IMAGE FIRST LAST
 *       applies entries FIRST to LAST (inclusive) to IMAGE in place and prints nothing: a write
 *       puts its data there, a discard zeroes its sectors, flushes and marks change nothing.
 *       IMAGE must hold what the data device held before the target was made on it, or the
 *       result of a replay that ended at FIRST - 1.
 *
 * Both read and check every entry that they will use before they print or write anything, and
 * refuse, with one line on standard error and status 1, a file that is not such a log, a log cut
 * short, an entry that they cannot read and, for replay, an entry that falls past IMAGE's end. A
 * wrong command line is refused with status 2.
 *
 * The log, as the kernel writes it (drivers/md/dm-log-writes.c); every field little endian:
 * - Its unit is the log sector: the data device's logical block size, which the super block
 *   records. The super block fills log sector 0: magic 0x6a736677736872 (u64 at byte 0), version
 *   1 (u64 at 8), the number of entries (u64 at 16) and the sector size (u32 at 24).
 * - The entries follow from log sector 1, back to back. Each takes one log sector, whose first
 *   32 bytes are sector, nr_sectors, flags and data_len (u64 each), followed, unless it is a
 *   discard, by nr_sectors log sectors of data. sector and nr_sectors count the data device's
 *   logical blocks, not 512-byte sectors: the target divides the block layer's sector numbers by
 *   sector size / 512 (on a disk with 512-byte logical blocks the two agree).
 * - Flags: FLUSH 1, FUA 2, DISCARD 4, MARK 8, METADATA 16 (the request was file system metadata;
 *   nothing to replay). A discard logs its extent and no data. A mark has no sectors; its text,
 *   data_len bytes with no terminating zero (at most sector size - 33), follows the 32 bytes in
 *   the entry's own sector, which is zero-filled after it. A flush entry has no sectors unless
 *   the flush request carried data of its own.
 * - Order: what the log holds is the order in which writes reached stable storage. A write or a
 *   discard is logged only when a flush that was issued after it had completed has completed
 *   itself: the writes (and discards) that had completed when a flush was issued come just
 *   before that flush's entry, in the order of their completion, and a write still in flight
 *   then waits for the next flush. A FUA write is logged as soon as it completes. The image
 *   after a flush entry is therefore what that flush promised to be on stable storage (but for
 *   the flush's own data, which only FUA makes stable), and the image after any entry is a state
 *   that a power cut could have left. Removing the target logs the writes still waiting for a
 *   flush, then the mark "dm-log-writes-end".
 * - The count in the super block is rewritten only after a FUA entry or a mark (no super block
 *   is written at all before the first of them, so a target should be given a mark once made),
 *   and the kernel does not wait for an entry to reach the log before it writes the count that
 *   includes it. After a power cut, then, entries that reached the log may follow the counted
 *   ones, and a counted entry may be missing. Both read the counted entries only, and
 *   refuse a log in which one of them is missing; with -a they also read the entries that
 *   follow, up to the first sector that is not one (a log device must be zeroed before use,
 *   and the last of them may lack data that had not reached the log).
 *
 * A discard is replayed as zeroes. What a discarded sector reads back as differs between devices
 * (zeroes, ones, or the old data); zeroes make a file system that relied on discarded data show
 * it, where keeping the old data would hide it.
 */
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr const char *program = "writelog";
constexpr const char *usage =
	"usage: writelog list [-a] LOG | writelog points [-a] LOG | writelog replay [-a] LOG IMAGE FIRST LAST";
constexpr int failed = 1;
constexpr int misused = 2;

constexpr uint64_t log_magic = 0x6a736677736872;
constexpr uint64_t log_version = 1;
constexpr size_t u64_bytes = 8, u32_bytes = 4;
constexpr size_t super_bytes = 28;
constexpr size_t magic_at = 0, version_at = 8, count_at = 16, sector_size_at = 24;
constexpr size_t header_bytes = 32;
constexpr size_t sector_at = 0, sectors_at = 8, flags_at = 16, data_len_at = 24;

constexpr uint64_t flag_flush = 1U << 0U;
constexpr uint64_t flag_fua = 1U << 1U;
constexpr uint64_t flag_discard = 1U << 2U;
constexpr uint64_t flag_mark = 1U << 3U;
constexpr uint64_t flag_metadata = 1U << 4U;
constexpr uint64_t known_flags = flag_flush | flag_fua | flag_discard | flag_mark | flag_metadata;

// A logical block is at least 512 bytes and at most a page, 64 KiB at the largest.
constexpr uint32_t smallest_sector = 512;
constexpr uint32_t largest_sector = 64 * 1024;

static_assert(sizeof(off_t) >= sizeof(int64_t), "logs and images past 2 GiB need a 64-bit off_t");

// One log sector, or one piece of the data that a replay copies.
unsigned char buffer[largest_sector];

// Every message is this one line, and each ends the run. A C variadic function, since that is
// what lets the compiler check each message's format against its arguments.
// NOLINTNEXTLINE(cert-dcl50-cpp)
[[noreturn]] __attribute__((format(printf, 2, 3))) void fail(int status, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	(void)fprintf(stderr, "%s: ", program);
	(void)vfprintf(stderr, format, args);
	(void)fputc('\n', stderr);
	va_end(args);
	exit(status);
}

struct Log {
	const char *path;
	int fd;
	uint64_t size;         // in bytes
	uint64_t sector_size;  // in bytes
	uint64_t counted;      // the entries that the super block counts
	bool all;              // also the entries that follow the counted ones
};

struct Entry {
	uint64_t number;  // from 1; 0 before the first
	uint64_t at;      // where its log sector starts
	uint64_t end;     // where the next entry starts
	uint64_t sector;
	uint64_t sectors;
	uint64_t flags;
	uint64_t data_len;
};

uint64_t little_endian(const unsigned char *bytes, size_t size)
{
	uint64_t value = 0;
	for (size_t i = size; i > 0; i--)
		value = value << static_cast<unsigned>(CHAR_BIT) | bytes[i - 1];
	return value;
}

uint64_t size_of(int fd, const char *path)
{
	// lseek rather than fstat: a block device's fstat tells no size.
	const off_t end = lseek(fd, 0, SEEK_END);
	if (end < 0)
		fail(failed, "%s: %s", path, strerror(errno));
	return static_cast<uint64_t>(end);
}

// Up to size bytes at offset at; fewer only where the file ends.
size_t read_at(int fd, const char *path, unsigned char *to, size_t size, uint64_t at)
{
	size_t done = 0;
	while (done < size) {
		const ssize_t got = pread(fd, to + done, size - done, static_cast<off_t>(at + done));
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
			fail(failed, "%s: %s", path, strerror(errno));
		if (got == 0)
			break;
		done += static_cast<size_t>(got);
	}
	return done;
}

void write_at(int fd, const char *path, const unsigned char *from, size_t size, uint64_t at)
{
	size_t done = 0;
	while (done < size) {
		const ssize_t put = pwrite(fd, from + done, size - done, static_cast<off_t>(at + done));
		if (put < 0 && errno == EINTR)
			continue;
		if (put < 0)
			fail(failed, "%s: %s", path, strerror(errno));
		if (put == 0)
			fail(failed, "%s: nothing written at byte %" PRIu64, path, at + done);
		done += static_cast<size_t>(put);
	}
}

Log open_log(const char *path, bool all)
{
	Log log{path, open(path, O_RDONLY | O_CLOEXEC), 0, 0, 0, all};
	if (log.fd < 0)
		fail(failed, "%s: %s", path, strerror(errno));
	log.size = size_of(log.fd, path);

	if (read_at(log.fd, path, buffer, super_bytes, 0) < super_bytes)
		fail(failed, "%s: not a write log: too short for its super block", path);
	const uint64_t magic = little_endian(buffer + magic_at, u64_bytes);
	const uint64_t version = little_endian(buffer + version_at, u64_bytes);
	log.counted = little_endian(buffer + count_at, u64_bytes);
	log.sector_size = little_endian(buffer + sector_size_at, u32_bytes);
	if (magic != log_magic)
		fail(failed, "%s: not a write log: magic 0x%" PRIx64 ", not 0x%" PRIx64, path, magic, log_magic);
	if (version != log_version)
		fail(failed, "%s: write log version %" PRIu64 ", not %" PRIu64, path, version, log_version);
	const uint64_t s = log.sector_size;
	if (s < smallest_sector || s > largest_sector || (s & (s - 1)) != 0)
		fail(failed, "%s: sector size %" PRIu64 " is not a power of two from %" PRIu32 " to %" PRIu32,
			path, s, smallest_sector, largest_sector);
	return log;
}

// What keeps the entry from being one, or nullptr. A header of zeroes is none: the target logs
// no entry without sectors or flags.
const char *read_entry(const Log &log, Entry &e)
{
	if (e.at + log.sector_size > log.size)
		return "cut short";
	(void)read_at(log.fd, log.path, buffer, header_bytes, e.at);
	e.sector = little_endian(buffer + sector_at, u64_bytes);
	e.sectors = little_endian(buffer + sectors_at, u64_bytes);
	e.flags = little_endian(buffer + flags_at, u64_bytes);
	e.data_len = little_endian(buffer + data_len_at, u64_bytes);
	if (e.sectors == 0 && e.flags == 0)
		return "cut short";
	if ((e.flags & ~known_flags) != 0)
		return "unknown flags";
	if ((e.flags & flag_mark) != 0 && e.data_len > log.sector_size - header_bytes)
		return "a mark longer than its sector";

	const uint64_t data_at = e.at + log.sector_size;
	const uint64_t data_sectors = (e.flags & flag_discard) != 0 ? 0 : e.sectors;
	if (data_sectors > (log.size - data_at) / log.sector_size)
		return "cut short";
	e.end = data_at + data_sectors * log.sector_size;
	return nullptr;
}

// The entry after e into e, or false where the log ends: after the counted entries, or with -a
// at the first sector after them that is not an entry. A counted entry that is not one ends the
// run.
bool next_entry(const Log &log, Entry &e)
{
	if (e.number == log.counted && !log.all)
		return false;
	Entry next = e;
	next.number++;
	next.at = e.end;
	const char *problem = read_entry(log, next);
	if (problem == nullptr) {
		e = next;
		return true;
	}
	if (next.number > log.counted)
		return false;
	fail(failed, "%s: entry %" PRIu64 " of %" PRIu64 ": %s", log.path, next.number, log.counted,
		problem);
}

Entry before_first(const Log &log)
{
	return Entry{0, 0, log.sector_size, 0, 0, 0, 0};
}

bool carries_data(const Entry &e)
{
	return (e.flags & (flag_discard | flag_mark)) == 0 && e.sectors > 0;
}

void print_entry(const Log &log, const Entry &e)
{
	struct Word {
		uint64_t flag;
		const char *word;
	};
	static constexpr Word words[] = {{flag_flush, "flush"}, {flag_fua, "fua"},
		{flag_discard, "discard"}, {flag_mark, "mark"}, {flag_metadata, "metadata"}};

	printf("%" PRIu64 " ", e.number);
	const char *comma = "";
	if (carries_data(e)) {
		printf("write");
		comma = ",";
	}
	for (const Word &w : words) {
		if ((e.flags & w.flag) != 0) {
			printf("%s%s", comma, w.word);
			comma = ",";
		}
	}
	if (carries_data(e) || (e.flags & flag_discard) != 0)
		printf(" %" PRIu64 " %" PRIu64, e.sector, e.sectors);
	if ((e.flags & flag_mark) != 0) {
		// Anything that could break the line, or is not text, is shown as '?'.
		const size_t length = read_at(log.fd, log.path, buffer, static_cast<size_t>(e.data_len),
			e.at + header_bytes);
		putchar(' ');
		for (size_t i = 0; i < length && buffer[i] != '\0'; i++)
			putchar(isprint(buffer[i]) != 0 ? buffer[i] : '?');
	}
	putchar('\n');
}

bool flush_point_or_mark(const Entry &e)
{
	return (e.flags & (flag_flush | flag_fua | flag_mark)) != 0;
}

bool every_entry(const Entry & /*e*/)
{
	return true;
}

// The entries that shown says to show, each as list prints it.
void list(const Log &log, bool (*shown)(const Entry &))
{
	// Every entry read once before the first line, so that a fault in the log prints nothing.
	Entry e = before_first(log);
	while (next_entry(log, e)) {
	}
	e = before_first(log);
	while (next_entry(log, e)) {
		if (shown(e))
			print_entry(log, e);
	}
	if (fflush(stdout) != 0 || ferror(stdout) != 0)
		fail(failed, "standard output: %s", strerror(errno));
}

bool changes_image(const Entry &e)
{
	return carries_data(e) || (e.flags & flag_discard) != 0;
}

// Reads and checks entries 1 to LAST, so that a refused replay leaves IMAGE as it was (the
// entries after LAST do not matter to it), and gives the entry before FIRST, where the replay
// starts: a log can be found one entry at a time from its start only.
Entry check(const Log &log, const char *image_path, uint64_t image_sectors, uint64_t first,
	uint64_t last)
{
	Entry e = before_first(log);
	Entry start = e;
	while (e.number < last && next_entry(log, e)) {
		if (e.number == first - 1)
			start = e;
		if (e.number >= first && changes_image(e) &&
			(e.sectors > image_sectors || e.sector > image_sectors - e.sectors))
			fail(failed, "%s: entry %" PRIu64 " (%" PRIu64 " sectors from %" PRIu64
				") is past its end (%" PRIu64 " sectors)",
				image_path, e.number, e.sectors, e.sector, image_sectors);
	}
	if (e.number < last)
		fail(failed, "%s: LAST %" PRIu64 ": the log has %" PRIu64 " entries", log.path, last,
			e.number);
	return start;
}

// A write's data into IMAGE, or zeroes over a discard's sectors.
void apply(const Log &log, const Entry &e, int image, const char *image_path)
{
	const bool discard = (e.flags & flag_discard) != 0;
	const uint64_t bytes = e.sectors * log.sector_size;
	const uint64_t from = e.at + log.sector_size;
	const uint64_t to = e.sector * log.sector_size;
	if (discard)
		memset(buffer, 0, sizeof buffer);
	for (uint64_t done = 0; done < bytes; done += sizeof buffer) {
		const size_t piece =
			bytes - done < sizeof buffer ? static_cast<size_t>(bytes - done) : sizeof buffer;
		if (!discard && read_at(log.fd, log.path, buffer, piece, from + done) < piece)
			fail(failed, "%s: entry %" PRIu64 ": cut short while it was read", log.path, e.number);
		write_at(image, image_path, buffer, piece, to + done);
	}
}

void replay(const Log &log, const char *image_path, uint64_t first, uint64_t last)
{
	const int image = open(image_path, O_RDWR | O_CLOEXEC);
	if (image < 0)
		fail(failed, "%s: %s", image_path, strerror(errno));
	const uint64_t image_sectors = size_of(image, image_path) / log.sector_size;

	Entry e = check(log, image_path, image_sectors, first, last);
	while (e.number < last && next_entry(log, e)) {
		if (changes_image(e))
			apply(log, e, image, image_path);
	}
	if (close(image) != 0)
		fail(failed, "%s: %s", image_path, strerror(errno));
}

uint64_t entry_number(const char *what, const char *text)
{
	char *end = nullptr;
	errno = 0;
	const unsigned long long number = strtoull(text, &end, 10);
	if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || number == 0)
		fail(misused, "%s: not an entry number: %s", what, text);
	return number;
}

}  // namespace

int main(int argc, char **argv)
{
	if (argc < 2)
		fail(misused, "%s", usage);
	const char *command = argv[1];
	const bool all = argc > 2 && strcmp(argv[2], "-a") == 0;
	char **args = argv + (all ? 3 : 2);
	const int count = argc - (all ? 3 : 2);

	if (strcmp(command, "list") == 0 && count == 1) {
		list(open_log(args[0], all), every_entry);
	} else if (strcmp(command, "points") == 0 && count == 1) {
		list(open_log(args[0], all), flush_point_or_mark);
	} else if (strcmp(command, "replay") == 0 && count == 4) {
		const uint64_t first = entry_number("FIRST", args[2]);
		const uint64_t last = entry_number("LAST", args[3]);
		if (first > last)
			fail(misused, "FIRST %" PRIu64 " is after LAST %" PRIu64, first, last);
		replay(open_log(args[0], all), args[1], first, last);
	} else {
		fail(misused, "%s", usage);
	}
	return 0;
}
