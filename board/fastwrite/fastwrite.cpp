/* fastwrite [-c PARAMETER] records FILE [COUNT] | fastwrite [-c PARAMETER] pages FILE: board/writer's
 * writes on the emulated boards, where the shell and awk write more slowly than the slow storage
 * profiles take: an application that writes flat out must outrun its storage.
 *
 * Both write without fsync, so that what they write stays in the page cache as an application's
 * writes do, until their work is done or SIGUSR1 comes; the write under way when the signal comes
 * ends first, so that every write counted is whole. Then they print how many they wrote (records
 * or pages) and exit 0. A write that fails (a full disk) ends them too, told on standard error,
 * with status 1.
 *   -c PARAMETER
 *           the count of writes completed kept in a word of this process's memory, set after each
 *           write has returned, whose address is written once, before the first write, to
 *           PARAMETER: the stand-in chip's (board/mp272x), which reads the word at the instant it
 *           unplugs USB, however busy the board. A parameter that cannot be written ends it, told,
 *           with status 1, before it writes anything
 *   records FILE [COUNT]
 *           appends numbered records to FILE, record_bytes each: the number in eight digits, a
 *           space, x up to the last byte and a newline, as board/disk's check reads them. The
 *           numbers follow the whole records that FILE holds; COUNT records, or on and on. Each
 *           write is one record: a write that the kernel holds back at its dirty limit has then
 *           dirtied one page and waits once, and the signal stops the writes no later than that.
 *   pages FILE
 *           each line of standard input, "PAGE TEXT", is one write: TEXT and a newline, repeated to
 *           fill a page of page_bytes, over page PAGE of FILE, in one pwrite. board/writer makes
 *           the lines (which page, what it holds) and checks the file afterwards: this knows
 *           nothing of either. A line that is not such a line (TEXT and its newline not dividing
 *           the page, a page beyond what an off_t reaches) ends the writes, with status 1.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t record_bytes = 4096;
constexpr size_t number_digits = 8;
constexpr unsigned long long max_record = 99999999;
constexpr size_t page_bytes = 4096;
// A page's line: its number, a space, the text and its newline.
constexpr size_t line_bytes = 256;
constexpr unsigned long long max_page = 0x7fffffffffffffffULL / page_bytes;

volatile sig_atomic_t stop = 0;
// The count of completed writes, which the stand-in chip reads where -c registered it.
unsigned long long completed = 0;

void on_stop(int)
{
	stop = 1;
}

// BYTES of BUFFER written at AT (or appended, for AT below 0): whether all of them were.
bool write_all(int file, const char *buffer, size_t bytes, off_t at, const char *what)
{
	const ssize_t done = at < 0 ? write(file, buffer, bytes) : pwrite(file, buffer, bytes, at);
	if (done == static_cast<ssize_t>(bytes))
		return true;
	fprintf(stderr, "fastwrite: %s: %s\n", what, done < 0 ? strerror(errno) : "written in part");
	return false;
}

// One more write completed: counted where the chip reads it. The store comes after the write's
// return, so the chip never counts a write that has not completed.
void counted(unsigned long long &written)
{
	++written;
	__atomic_store_n(&completed, written, __ATOMIC_RELEASE);
}

// The counter's address written to PARAMETER: whether it was taken.
bool register_counter(const char *parameter)
{
	const int file = open(parameter, O_WRONLY);
	if (file < 0) {
		perror(parameter);
		return false;
	}
	char address[32];
	const int length = snprintf(address, sizeof address, "%#lx\n", reinterpret_cast<unsigned long>(&completed));
	const bool taken = write(file, address, length) == length;
	if (!taken)
		perror(parameter);
	close(file);
	return taken;
}

// How many were written, on standard output; RESULT, the exit status.
int told(unsigned long long written, int result)
{
	printf("%llu\n", written);
	return result;
}

int records(int file, unsigned long long count)
{
	struct stat status {};
	if (fstat(file, &status) != 0) {
		perror("fastwrite: fstat");
		return 1;
	}
	unsigned long long next = static_cast<unsigned long long>(status.st_size) / record_bytes + 1;
	static char record[record_bytes];
	memset(record, 'x', sizeof record);
	record[number_digits] = ' ';
	record[record_bytes - 1] = '\n';
	unsigned long long written = 0;
	while (!stop && (count == 0 || written < count)) {
		if (next > max_record) {
			fputs("fastwrite: no more record numbers\n", stderr);
			return told(written, 1);
		}
		unsigned long long number = next;
		for (size_t digit = number_digits; digit > 0; --digit, number /= 10)
			record[digit - 1] = static_cast<char>('0' + number % 10);
		if (!write_all(file, record, record_bytes, -1, "records"))
			return told(written, 1);
		counted(written);
		++next;
	}
	return told(written, 0);
}

// LINE: its page's number and its text filling PAGE, or false.
bool page_of(char *line, unsigned long long &number, char *page)
{
	char *text = nullptr;
	errno = 0;
	number = strtoull(line, &text, 10);
	if (errno != 0 || text == line || *text != ' ' || number > max_page)
		return false;
	++text;
	const size_t length = strlen(text);
	if (length == 0 || text[length - 1] != '\n' || page_bytes % length != 0)
		return false;
	for (size_t at = 0; at < page_bytes; at += length)
		memcpy(page + at, text, length);
	return true;
}

int pages(int file)
{
	static char page[page_bytes];
	char line[line_bytes];
	unsigned long long written = 0, number = 0;
	// A read of the input that waits is cut short by the signal: fgets then ends.
	while (!stop && fgets(line, sizeof line, stdin) != nullptr) {
		if (!page_of(line, number, page)) {
			fprintf(stderr, "fastwrite: not a page's line: %s", line);
			return told(written, 1);
		}
		if (!write_all(file, page, page_bytes, static_cast<off_t>(number * page_bytes), "pages"))
			return told(written, 1);
		counted(written);
	}
	return told(written, 0);
}

int usage()
{
	fputs("usage: fastwrite [-c PARAMETER] records FILE [COUNT] | fastwrite [-c PARAMETER] pages FILE <LINES\n", stderr);
	return 2;
}

}  // namespace

int main(int argc, char **argv)
{
	const char *parameter = nullptr;
	if (argc >= 3 && strcmp(argv[1], "-c") == 0) {
		parameter = argv[2];
		argc -= 2;
		argv += 2;
	}
	if (argc < 3)
		return usage();
	const bool by_record = strcmp(argv[1], "records") == 0;
	if (!(by_record && argc <= 4) && !(strcmp(argv[1], "pages") == 0 && argc == 3))
		return usage();
	unsigned long long count = 0;
	if (argc == 4) {
		char *end = nullptr;
		errno = 0;
		count = strtoull(argv[3], &end, 10);
		if (errno != 0 || *end != '\0' || end == argv[3] || count == 0)
			return usage();
	}
	const int file = open(argv[2], by_record ? O_WRONLY | O_APPEND | O_CREAT : O_WRONLY | O_CREAT, 0644);
	if (file < 0) {
		perror(argv[2]);
		return 1;
	}
	// No SA_RESTART, so that a read of the pages' input is cut short; a write to the page cache
	// is not.
	struct sigaction action {};
	action.sa_handler = on_stop;
	if (sigaction(SIGUSR1, &action, nullptr) != 0) {
		perror("fastwrite: sigaction");
		return 1;
	}
	if (parameter != nullptr && !register_counter(parameter))
		return 1;
	return by_record ? records(file, count) : pages(file);
}
