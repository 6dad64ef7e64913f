// The mount table's lines as the freeze reads them: which file system each names, where it is
// mounted and whether it is writable; and the output held while the file systems are frozen.
// (The freeze itself is tried on the emulated boards only: here it would freeze the build
// machine's own file systems.)
#include "file_systems.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Case {
	const char *name;
	const char *line;
	bool parsed;
	unsigned major_number, minor_number;
	const char *path;
	bool writable;
};

const Case cases[] = {
	{"ext4_root", "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard", true, 254, 0, "/", true},
	{"no_optional_fields", "30 22 179:2 / /data rw,noatime - f2fs /dev/mmcblk0p2 rw,lazytime", true, 179, 2, "/data", true},
	{"several_optional_fields", "31 22 8:17 / /srv rw shared:7 master:2 propagate_from:1 - xfs /dev/sdb1 rw", true, 8, 17, "/srv", true},
	// A sandbox's read-only view of a file system that others still write is still one to freeze.
	{"read_only_mount_of_writable_fs", "40 39 254:0 / / ro,relatime - ext4 /dev/vda rw,discard", true, 254, 0, "/", true},
	{"read_only_fs", "23 22 7:0 / /usr ro,relatime - squashfs /dev/loop0 ro", true, 7, 0, "/usr", false},
	{"super_options_that_only_start_rw", "24 22 8:1 / /x rw - ext4 /dev/sda1 rwfoo", true, 8, 1, "/x", false},
	{"tmpfs_has_no_device", "25 22 0:27 / /run rw,nosuid - tmpfs tmpfs rw,mode=755", true, 0, 27, "/run", true},
	{"bind_mount_of_a_directory", "26 22 254:0 /var/lib/app /app rw - ext4 /dev/vda rw", true, 254, 0, "/app", true},
	{"escaped_space_tab_backslash", "27 22 8:2 / /mnt/my\\040data\\011x\\134y rw - ext4 /dev/sda2 rw", true, 8, 2, "/mnt/my data\tx\\y", true},
	{"backslash_without_digits", "28 22 8:3 / /mnt/a\\b rw - ext4 /dev/sda3 rw", true, 8, 3, "/mnt/a\\b", true},
	{"large_minor", "29 22 259:1048575 / /big rw - ext4 /dev/nvme0n1p1 rw", true, 259, 1048575, "/big", true},
	{"empty_line", "", false, 0, 0, "", false},
	{"too_few_fields", "22 1 254:0 / /", false, 0, 0, "", false},
	{"no_separator", "22 1 254:0 / / rw,relatime shared:1 ext4 /dev/vda rw", false, 0, 0, "", false},
	{"nothing_after_separator", "22 1 254:0 / / rw - ext4 /dev/vda", false, 0, 0, "", false},
	{"device_not_numbers", "22 1 vda / / rw - ext4 /dev/vda rw", false, 0, 0, "", false},
	{"device_without_minor", "22 1 254: / / rw - ext4 /dev/vda rw", false, 0, 0, "", false},
};

class ParseMount : public testing::TestWithParam<Case> {};

TEST_P(ParseMount, TellsDevicePathAndWritable)
{
	const Case &c = GetParam();
	std::string line = c.line;
	mount_entry entry = {};
	ASSERT_EQ(parse_mount(line.data(), entry), c.parsed);
	if (!c.parsed)
		return;
	EXPECT_EQ(major(entry.device), c.major_number);
	EXPECT_EQ(minor(entry.device), c.minor_number);
	EXPECT_STREQ(entry.path, c.path);
	EXPECT_EQ(entry.writable, c.writable);
}

INSTANTIATE_TEST_SUITE_P(Table, ParseMount, testing::ValuesIn(cases),
	[](const testing::TestParamInfo<Case> &info) { return info.param.name; });

// Standard output and error as the init script leaves them, files: while held, nothing reaches
// them (a file on a frozen file system would hold the writer until the thaw); after the release,
// the monitor's lines and those of the shell that it ran, each on its own stream, in their order.
class HeldOutput : public testing::Test {
protected:
	void SetUp() override
	{
		for (int i = 0; i < 2; i++) {
			names_[i] = "/tmp/held_output_test.XXXXXX";
			files_[i] = mkstemp(names_[i].data());
			ASSERT_GE(files_[i], 0);
		}
		(void)fflush(stdout);
		saved_[0] = dup(STDOUT_FILENO);
		saved_[1] = dup(STDERR_FILENO);
		ASSERT_GE(dup2(files_[0], STDOUT_FILENO), 0);
		ASSERT_GE(dup2(files_[1], STDERR_FILENO), 0);
	}
	void TearDown() override
	{
		restore();
		for (int i = 0; i < 2; i++) {
			(void)close(files_[i]);
			(void)unlink(names_[i].c_str());
		}
	}
	// The test's own streams back, before it says what it found.
	void restore()
	{
		(void)fflush(stdout);
		for (int i = 0; i < 2; i++) {
			if (saved_[i] >= 0)
				(void)dup2(saved_[i], i == 0 ? STDOUT_FILENO : STDERR_FILENO);
			(void)close(saved_[i]);
			saved_[i] = -1;
		}
	}
	std::string written(int i) const
	{
		std::ostringstream text;
		text << std::ifstream(names_[i]).rdbuf();
		return text.str();
	}

	std::string names_[2];
	int files_[2] = {-1, -1};
	int saved_[2] = {-1, -1};
};

TEST_F(HeldOutput, ReachesTheFilesOnlyAfterTheRelease)
{
	// Each line flushed as it is written, as the monitor's line-buffered standard output is.
	const auto line = [](const char *text) {
		printf("%s\n", text);
		(void)fflush(stdout);
	};
	held_output held;
	hold_output(held);
	line("monitor:first");
	(void)system("echo shell:out; echo shell:error >&2");  // NOLINT(cert-env33-c)
	line("monitor:second");
	const std::string out_held = written(0), err_held = written(1);
	release_output(held);
	line("monitor:after");
	restore();

	EXPECT_EQ(out_held, "");
	EXPECT_EQ(err_held, "");
	EXPECT_EQ(written(0), "monitor:first\nshell:out\nmonitor:second\nmonitor:after\n");
	EXPECT_EQ(written(1), "shell:error\n");
}

}  // namespace
