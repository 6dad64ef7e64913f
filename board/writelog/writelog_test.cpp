// writelog, the executable, on small logs that a writer of its own makes here from the kernel's
// description of the format: what list prints, what replay leaves in the image, and what each
// refuses, with which message.
//
// A log is written as a list of entries in the words that list prints: "write@2=AB" writes
// sectors 2 and 3 with data that fills each sector with one letter ('A', then 'B'),
// "write,fua@4=C" the same with FUA, "flush" an empty flush, "discard@0+2" discards sectors 0 and
// 1, "mark=mkfs" a mark, "0x40" an entry with that flag only. An image is shown one character a
// sector: the letter that fills it, '_' for zeroes, '?' for anything else; it starts as dots.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr const char *writelog = WRITELOG;
constexpr size_t image_sectors = 8;

// The format, as the kernel's log-writes target writes it.
constexpr uint64_t magic = 0x6a736677736872;
constexpr uint64_t version = 1;
constexpr uint64_t flush = 1, fua = 2, discard = 4, mark = 8, metadata = 16;

enum class Tweak {
	none,
	padded,         // two zero sectors after the entries, as on a log device larger than its log
	wrong_magic,    // the magic's last byte one higher
	wrong_version,  // version 2
	odd_sectors,    // a sector size of 1000
	cut_short,      // the log's last byte missing
	two_uncounted,  // the super block counts two entries fewer (after a power cut), padded
	one_missing,    // the super block counts an entry more than there are, padded
	empty,          // an empty file
};

std::string little_endian(uint64_t value, size_t bytes)
{
	std::string out;
	for (size_t i = 0; i < bytes; i++, value >>= 8)
		out += static_cast<char>(value & 0xff);
	return out;
}

std::string sector(size_t size, const std::string &start = "")
{
	return (start + std::string(size, '\0')).substr(0, size);
}

// The log of entries (in list's words) with sectors of size bytes, tweaked.
std::string make_log(const std::string &entries, size_t size, Tweak tweak)
{
	std::string body;
	uint64_t count = 0;
	std::istringstream words(entries);
	for (std::string word; words >> word; count++) {
		const size_t at = word.find_first_of("@=");
		std::istringstream flag_words(word.substr(0, at));
		uint64_t flags = 0;
		for (std::string flag; std::getline(flag_words, flag, ',');) {
			flags |= flag == "flush"      ? flush
				 : flag == "fua"      ? fua
				 : flag == "discard"  ? discard
				 : flag == "mark"     ? mark
				 : flag == "metadata" ? metadata
				 : flag == "write"    ? 0
						      : std::stoull(flag, nullptr, 16);
		}
		uint64_t start = 0, sectors = 0;
		std::string text, data;
		if (at != std::string::npos && word[at] == '=') {
			text = word.substr(at + 1);
		} else if (at != std::string::npos) {
			size_t used = 0;
			start = std::stoull(word.substr(at + 1), &used);
			const std::string rest = word.substr(at + 1 + used);
			if (rest[0] == '+') {
				sectors = std::stoull(rest.substr(1));
			} else {
				for (const char c : rest.substr(1))
					data += std::string(size, c);
				sectors = rest.size() - 1;
			}
		}
		const std::string header = little_endian(start, 8) + little_endian(sectors, 8) +
					   little_endian(flags, 8) + little_endian(text.size(), 8);
		body += sector(size, header + text) + data;
	}

	uint64_t counted = count;
	if (tweak == Tweak::two_uncounted)
		counted -= 2;
	if (tweak == Tweak::one_missing)
		counted += 1;
	const std::string super = little_endian(magic + (tweak == Tweak::wrong_magic ? 1 : 0), 8) +
				  little_endian(tweak == Tweak::wrong_version ? 2 : version, 8) +
				  little_endian(counted, 8) +
				  little_endian(tweak == Tweak::odd_sectors ? 1000 : size, 4);
	std::string log = sector(size, super) + body;
	if (tweak == Tweak::padded || tweak == Tweak::two_uncounted || tweak == Tweak::one_missing)
		log += std::string(2 * size, '\0');
	if (tweak == Tweak::cut_short)
		log.pop_back();
	if (tweak == Tweak::empty)
		log.clear();
	return log;
}

std::string image_shown(const std::string &image, size_t size)
{
	std::string shown;
	for (size_t at = 0; at < image.size(); at += size) {
		const std::string s = image.substr(at, size);
		const char c = s[0];
		shown += s != std::string(size, c) ? '?' : c == '\0' ? '_' : c;
	}
	return shown;
}

struct Case {
	const char *name;
	size_t sector_size;
	const char *log;
	Tweak tweak;
	const char *commands;  // writelog's arguments, LOG and IMAGE for the files; runs split by ';'
	int status;            // the last run's
	const char *output;    // its standard output, or where it failed its standard error
	const char *image;     // the image after them all
};

constexpr const char *every_kind =
	"write@2=AB flush write,fua,metadata@4=C mark=mkfs discard@0+2 write,flush,fua@6=D";
constexpr const char *every_kind_listed =
	"1 write 2 2\n2 flush\n3 write,fua,metadata 4 1\n4 mark mkfs\n5 discard 0 2\n"
	"6 write,flush,fua 6 1\n";
// Its flush points, a flush or a FUA write, and its mark.
constexpr const char *every_kind_points =
	"2 flush\n3 write,fua,metadata 4 1\n4 mark mkfs\n6 write,flush,fua 6 1\n";
constexpr const char *usage =
	"writelog: usage: writelog list [-a] LOG | writelog points [-a] LOG | writelog replay [-a] LOG IMAGE FIRST LAST\n";

// The image as it starts, and as a refused replay leaves it.
constexpr const char *dots = "........";
using T = Tweak;

const Case cases[] = {
	{"list_every_kind", 512, every_kind, T::none, "list LOG", 0, every_kind_listed, dots},
	{"list_ignores_padding", 512, every_kind, T::padded, "list -a LOG", 0, every_kind_listed, dots},
	{"list_counted_only", 512, every_kind, T::two_uncounted, "list LOG", 0, "1 write 2 2\n2 flush\n3 write,fua,metadata 4 1\n4 mark mkfs\n", dots},
	{"list_all_past_count", 512, every_kind, T::two_uncounted, "list -a LOG", 0, every_kind_listed, dots},
	{"list_mark_unprintable", 512, "mark=a\001b", T::none, "list LOG", 0, "1 mark a?b\n", dots},
	{"points_flushes_fuas_and_marks", 512, every_kind, T::none, "points LOG", 0, every_kind_points, dots},
	{"points_fua_alone", 512, "write@0=A write,fua@1=B write@2=C", T::none, "points LOG", 0, "2 write,fua 1 1\n", dots},
	{"points_none", 512, "write@0=A discard@1+1 write,metadata@2=B", T::none, "points LOG", 0, "", dots},
	{"points_counted_only", 512, every_kind, T::two_uncounted, "points LOG", 0, "2 flush\n3 write,fua,metadata 4 1\n4 mark mkfs\n", dots},
	{"points_all_past_count", 512, every_kind, T::two_uncounted, "points -a LOG", 0, every_kind_points, dots},
	{"points_cut_short", 512, every_kind, T::cut_short, "points LOG", 1, "writelog: LOG: entry 6 of 6: cut short\n", dots},
	{"list_big_sectors", 4096, "write@2=AB discard@0+1 mark=x", T::none, "list LOG", 0, "1 write 2 2\n2 discard 0 1\n3 mark x\n", dots},
	{"replay_every_kind", 512, every_kind, T::none, "replay LOG IMAGE 1 6", 0, "", "__ABC.D."},
	{"replay_in_two_steps", 512, every_kind, T::none, "replay LOG IMAGE 1 3; replay LOG IMAGE 4 6", 0, "", "__ABC.D."},
	{"replay_entry_by_entry", 512, every_kind, T::none, "replay LOG IMAGE 1 1; replay LOG IMAGE 2 2; replay LOG IMAGE 3 3; replay LOG IMAGE 4 4; replay LOG IMAGE 5 5; replay LOG IMAGE 6 6", 0, "", "__ABC.D."},
	{"replay_stops_at_last", 512, "write@2=A write@3=B", T::none, "replay LOG IMAGE 1 1", 0, "", "..A....."},
	{"replay_starts_at_first", 512, "write@2=A write@3=B", T::none, "replay LOG IMAGE 2 2", 0, "", "...B...."},
	{"replay_later_write_wins", 512, "write@1=A flush write@1=B", T::none, "replay LOG IMAGE 1 3", 0, "", ".B......"},
	{"replay_discard_over_data", 512, "write@0=ABC discard@1+1", T::none, "replay LOG IMAGE 1 2", 0, "", "A_C....."},
	{"replay_big_sectors", 4096, "write@2=AB discard@0+1 mark=x", T::none, "replay LOG IMAGE 1 3", 0, "", "_.AB...."},
	{"replay_largest_sectors", 65536, "write@1=AB discard@3+2 write@6=C", T::none, "replay LOG IMAGE 1 3", 0, "", ".AB__.C."},
	{"replay_past_count_with_a", 512, every_kind, T::two_uncounted, "replay -a LOG IMAGE 1 6", 0, "", "__ABC.D."},
	{"replay_past_count", 512, every_kind, T::two_uncounted, "replay LOG IMAGE 1 6", 1, "writelog: LOG: LAST 6: the log has 4 entries\n", dots},
	{"replay_past_padding", 512, every_kind, T::padded, "replay -a LOG IMAGE 1 7", 1, "writelog: LOG: LAST 7: the log has 6 entries\n", dots},
	{"write_past_image", 512, "write@0=A write@7=BC", T::none, "replay LOG IMAGE 1 2", 1, "writelog: IMAGE: entry 2 (2 sectors from 7) is past its end (8 sectors)\n", dots},
	{"discard_past_image", 512, "write@0=A discard@8+1", T::none, "replay LOG IMAGE 1 2", 1, "writelog: IMAGE: entry 2 (1 sectors from 8) is past its end (8 sectors)\n", dots},
	{"write_to_last_sector", 512, "write@6=AB", T::none, "replay LOG IMAGE 1 1", 0, "", "......AB"},
	{"discard_to_last_sector", 512, "write@0=ABCDEFGH discard@5+3", T::none, "replay LOG IMAGE 1 2", 0, "", "ABCDE___"},
	{"write_past_image_by_one", 512, "write@6=ABC", T::none, "replay LOG IMAGE 1 1", 1, "writelog: IMAGE: entry 1 (3 sectors from 6) is past its end (8 sectors)\n", dots},
	{"past_image_after_last", 512, "write@0=A write@7=BC", T::none, "replay LOG IMAGE 1 1", 0, "", "A......."},
	{"list_cut_short", 512, every_kind, T::cut_short, "list LOG", 1, "writelog: LOG: entry 6 of 6: cut short\n", dots},
	{"replay_cut_short", 512, every_kind, T::cut_short, "replay LOG IMAGE 1 6", 1, "writelog: LOG: entry 6 of 6: cut short\n", dots},
	{"replay_before_cut", 512, every_kind, T::cut_short, "replay LOG IMAGE 1 5", 0, "", "__ABC..."},
	{"counted_entry_missing", 512, every_kind, T::one_missing, "list -a LOG", 1, "writelog: LOG: entry 7 of 7: cut short\n", dots},
	{"unknown_flags", 512, "write@0=A 0x40", T::none, "list LOG", 1, "writelog: LOG: entry 2 of 2: unknown flags\n", dots},
	{"wrong_magic", 512, every_kind, T::wrong_magic, "list LOG", 1, "writelog: LOG: not a write log: magic 0x6a736677736873, not 0x6a736677736872\n", dots},
	{"wrong_version", 512, every_kind, T::wrong_version, "replay LOG IMAGE 1 1", 1, "writelog: LOG: write log version 2, not 1\n", dots},
	{"odd_sector_size", 512, every_kind, T::odd_sectors, "list LOG", 1, "writelog: LOG: sector size 1000 is not a power of two from 512 to 65536\n", dots},
	{"empty_file", 512, "", T::empty, "list LOG", 1, "writelog: LOG: not a write log: too short for its super block\n", dots},
	{"no_log", 512, "", T::none, "list MISSING", 1, "writelog: MISSING: No such file or directory\n", dots},
	{"no_image", 512, every_kind, T::none, "replay LOG MISSING 1 1", 1, "writelog: MISSING: No such file or directory\n", dots},
	{"first_zero", 512, every_kind, T::none, "replay LOG IMAGE 0 1", 2, "writelog: FIRST: not an entry number: 0\n", dots},
	{"last_not_a_number", 512, every_kind, T::none, "replay LOG IMAGE 1 6x", 2, "writelog: LAST: not an entry number: 6x\n", dots},
	{"first_after_last", 512, every_kind, T::none, "replay LOG IMAGE 3 2", 2, "writelog: FIRST 3 is after LAST 2\n", dots},
	{"no_command", 512, every_kind, T::none, "", 2, usage, dots},
	{"list_two_logs", 512, every_kind, T::none, "list LOG LOG", 2, usage, dots},
	{"unknown_command", 512, every_kind, T::none, "show LOG", 2, usage, dots},
};

class WritelogCase : public testing::TestWithParam<Case> {
protected:
	void SetUp() override
	{
		char name[] = "/tmp/writelog_test.XXXXXX";
		ASSERT_NE(mkdtemp(name), nullptr);
		dir_ = name;
	}
	void TearDown() override { (void)system(("rm -rf '" + dir_ + "'").c_str()); }

	static std::string read_file(const std::string &path)
	{
		std::ifstream in(path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), {});
	}

	// writelog with these words, LOG, IMAGE and MISSING standing for the files; its status, and
	// its standard output and error with the files' paths written as those words again.
	int run(const std::string &command, std::string &out, std::string &err)
	{
		const std::string names[] = {"LOG", "IMAGE", "MISSING"};
		std::vector<std::string> words{writelog};
		std::istringstream in(command);
		for (std::string word; in >> word;) {
			for (const std::string &name : names)
				if (word == name)
					word = dir_ + "/" + name;
			words.push_back(word);
		}
		std::vector<char *> argv;
		for (std::string &word : words)
			argv.push_back(word.data());
		argv.push_back(nullptr);

		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		const int flags = O_WRONLY | O_CREAT | O_TRUNC;
		posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/out").c_str(), flags, 0600);
		posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/err").c_str(), flags, 0600);
		pid_t pid = 0;
		const int spawned = posix_spawn(&pid, writelog, &actions, nullptr, argv.data(), environ);
		posix_spawn_file_actions_destroy(&actions);
		EXPECT_EQ(spawned, 0);
		int status = 0;
		EXPECT_EQ(waitpid(pid, &status, 0), pid);

		out = read_file(dir_ + "/out");
		err = read_file(dir_ + "/err");
		for (const std::string &name : names) {
			const std::string path = dir_ + "/" + name;
			for (size_t at; (at = err.find(path)) != std::string::npos;)
				err.replace(at, path.size(), name);
		}
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	std::string dir_;
};

TEST_P(WritelogCase, Runs)
{
	const Case &c = GetParam();
	std::ofstream(dir_ + "/LOG", std::ios::binary) << make_log(c.log, c.sector_size, c.tweak);
	std::ofstream(dir_ + "/IMAGE", std::ios::binary)
		<< std::string(image_sectors * c.sector_size, '.');

	int status = 0;
	std::string out, err;
	for (std::string commands = c.commands;;) {
		const size_t end = commands.find(';');
		status = run(commands.substr(0, end), out, err);
		if (status != 0 || end == std::string::npos)
			break;
		commands.erase(0, end + 1);
	}
	EXPECT_EQ(status, c.status);
	EXPECT_EQ(status == 0 ? out : err, c.output);
	EXPECT_EQ(status == 0 ? err : out, "");
	EXPECT_EQ(image_shown(read_file(dir_ + "/IMAGE"), c.sector_size), c.image);
}

INSTANTIATE_TEST_SUITE_P(Table, WritelogCase, testing::ValuesIn(cases),
	[](const testing::TestParamInfo<Case> &info) { return info.param.name; });

}  // namespace
