// The mount table's lines as the freeze reads them: which file system each names, where it is
// mounted and whether it is writable. (The freeze itself is tried on the emulated boards only: here
// it would freeze the build machine's own file systems.)
#include "file_systems.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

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

}  // namespace
