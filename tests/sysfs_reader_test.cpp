// The attribute reader on real files in a temporary folder: what it leaves in the caller's
// buffer, byte for byte, and what it writes to standard output.
#include "sysfs_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

using namespace std::string_literals;

namespace {

// The buffer is larger than the size passed, so that a write past size - 1 shows.
constexpr size_t buffer_bytes = 16;
const std::string untouched(buffer_bytes, '#');

enum class Attribute { text, empty, missing, directory };

struct Case {
	const char *name;
	Attribute attribute;
	std::string text;
	size_t size;
	std::string after;   // the whole buffer after the call, which starts as all '#'
	std::string output;  // standard output
};

const Case cases[] = {
	{"value_and_newline", Attribute::text, "1\n", 8, "1\n##############", ""},
	{"eight_digits_give_seven", Attribute::text, "12345678\n", 8, "1234567#########", ""},
	{"size_bounds_the_read", Attribute::text, "12345\n", 3, "12##############", ""},
	{"size_one_reads_nothing", Attribute::text, "1\n", 1, untouched, ""},
	{"empty_file_is_silent", Attribute::empty, "", 8, untouched, ""},
	{"missing_file", Attribute::missing, "", 8, untouched, "read_sysfs:open sysfs failed\n"},
	{"unreadable_file", Attribute::directory, "", 8, untouched, "read_sysfs:read sysfs failed\n"},
};

class SysfsReader : public testing::Test {
protected:
	void SetUp() override
	{
		char name[] = "/tmp/sysfs_reader_test.XXXXXX";
		ASSERT_NE(mkdtemp(name), nullptr);
		dir_ = name;
	}
	void TearDown() override { (void)system(("rm -rf '" + dir_ + "'").c_str()); }

	std::string attribute(Attribute kind, const std::string &text = "")
	{
		const std::string path = dir_ + "/online";
		(void)system(("rm -rf '" + path + "'").c_str());
		if (kind == Attribute::directory)
			EXPECT_EQ(mkdir(path.c_str(), 0755), 0);
		else if (kind != Attribute::missing)
			std::ofstream(path, std::ios::binary) << text;
		return path;
	}

	// What the reader writes to standard output during one call.
	static std::string output_of(const std::string &path, char *buf, size_t size)
	{
		testing::internal::CaptureStdout();
		read_sysfs(path.c_str(), buf, size);
		return testing::internal::GetCapturedStdout();
	}

	// The descriptor that the next open would get: the lowest one free.
	static int next_descriptor()
	{
		const int fd = open("/dev/null", O_RDONLY);
		close(fd);
		return fd;
	}

	std::string dir_;
};

class SysfsReaderCase : public SysfsReader, public testing::WithParamInterface<Case> {};

TEST_P(SysfsReaderCase, LeavesBufferAndOutput)
{
	const Case &c = GetParam();
	const std::string path = attribute(c.attribute, c.text);
	std::string buf = untouched;

	EXPECT_EQ(output_of(path, buf.data(), c.size), c.output);
	EXPECT_EQ(buf, c.after);
}

INSTANTIATE_TEST_SUITE_P(Table, SysfsReaderCase, testing::ValuesIn(cases),
	[](const testing::TestParamInfo<Case> &info) { return info.param.name; });

// The monitor's buffer is zeroed once and reused: a shorter value keeps the tail of a longer one,
// and the last byte stays the terminator.
TEST_F(SysfsReader, ShorterValueKeepsTailOfLonger)
{
	char buf[8] = {};
	read_sysfs(attribute(Attribute::text, "10\n").c_str(), buf, sizeof buf);
	read_sysfs(attribute(Attribute::text, "0\n").c_str(), buf, sizeof buf);
	EXPECT_EQ(std::string(buf, sizeof buf), "0\n\n\0\0\0\0\0"s);

	read_sysfs(attribute(Attribute::text, "987654321\n").c_str(), buf, sizeof buf);
	EXPECT_EQ(std::string(buf, sizeof buf), "9876543\0"s);
}

// Failures are reported on every call, and a failed read still closes its descriptor.
TEST_F(SysfsReader, FailuresReportEachCallAndLeakNoDescriptor)
{
	constexpr int calls = 2000;
	for (const Attribute kind : {Attribute::missing, Attribute::directory}) {
		const std::string path = attribute(kind);
		const int before = next_descriptor();
		std::string buf = untouched;

		testing::internal::CaptureStdout();
		for (int i = 0; i < calls; i++)
			read_sysfs(path.c_str(), buf.data(), 8);
		const std::string output = testing::internal::GetCapturedStdout();

		const std::string line = kind == Attribute::missing ? "read_sysfs:open sysfs failed\n"
								    : "read_sysfs:read sysfs failed\n";
		std::string expected;
		for (int i = 0; i < calls; i++)
			expected += line;
		EXPECT_EQ(output, expected);
		EXPECT_EQ(next_descriptor(), before);
		EXPECT_EQ(buf, untouched);
	}
}

}  // namespace
