/*
 * Checks how mounted drives are found, mostly on text and tables given by the test instead of the
 * machine's real mounts. One sample mount table is parsed into records, searched for the mount
 * that holds a path, and reduced to the entries of a volumes folder. The remaining tests cover the
 * choice of that folder, from an environment variable or from the folders that exist.
 */
#include "platform/volumes.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mount_monitor.h"

namespace platform {
namespace {

// Lines in the form of Linux's mountinfo. The lone dash ends a run of optional fields, of which
// these lines have none, one or two, so the type and source must be found from the dash and not by
// a fixed position.
const char* const TABLE =
    "22 1 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
    "1 0 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "60 1 7:0 / /media/user/Disk\\040Image rw shared:40 master:2 - ext4 /dev/loop0 rw\n"
    "61 1 8:33 / /media/user/Stick rw - vfat /dev/sdb1 rw\n"
    "62 61 8:49 / /media/user/Stick/inner rw - ext4 /dev/sdc1 rw\n"
    "63 1 0:50 / /media/user2 rw - tmpfs tmpfs rw\n"
    "64 1 0:51 / /media/user/Stick rw - tmpfs over rw\n"
    "garbage line\n";

TEST(ParseMountTable, ReadsFieldsAfterTheOptionalOnesAndDecodesEscapes) {
    std::vector<MountRecord> table = parse_mount_table(TABLE);
    // Eight lines give seven records: the malformed last one is dropped without failing the rest.
    ASSERT_EQ(table.size(), 7u);
    // The table writes a space as the octal escape \040.
    EXPECT_EQ(table[2].mount_point, "/media/user/Disk Image");
    EXPECT_EQ(table[2].source, "/dev/loop0");
    EXPECT_EQ(table[2].fs_type, "ext4");
    EXPECT_EQ(table[2].major, 7u);
    EXPECT_EQ(table[2].minor, 0u);
}

TEST(MountHolding, TakesTheLongestMountPointAndTheLastOfEqualOnes) {
    std::vector<MountRecord> table = parse_mount_table(TABLE);
    struct Case {
        std::string path;
        std::string source;
    };
    // Stick is mounted twice, first from /dev/sdb1 and then as "over", so the later one answers
    // for it. The path below inner goes to /dev/sdc1, whose mount point is longer.
    const Case cases[] = {
        {"/", "/dev/sda2"},
        {"/home/user", "/dev/sda2"},
        {"/media/user/Disk Image/a", "/dev/loop0"},
        {"/media/user/Stick", "over"},  // the later mount lies on top
        {"/media/user/Stick/inner/x", "/dev/sdc1"},
        {"/media/user/Stickier", "/dev/sda2"},  // a text prefix is no path prefix
        {"/proc/1", "proc"},
    };
    for (const Case& c : cases) {
        std::optional<MountRecord> mount = mount_holding(c.path, table);
        ASSERT_TRUE(mount) << c.path;
        EXPECT_EQ(mount->source, c.source) << c.path;
    }
}

TEST(PathIsWithin, ComparesWholeComponents) {
    struct Case {
        std::string path, base;
        bool within;
    };
    // A slash at the end of either path makes no difference, and the root contains every absolute
    // path.
    const Case cases[] = {
        {"/media/user", "/media/user", true},
        {"/media/user/a", "/media/user/", true},
        {"/media/user2", "/media/user", false},
        {"/media", "/media/user", false},
        {"/anything", "/", true},
        {"/media/user/", "/media/user", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_is_within(c.path, c.base), c.within) << c.path << " in " << c.base;
    }
}

TEST(MountsInVolumesFolder, CountsOnlyTheFolderAndItsDirectEntries) {
    std::vector<std::string> mounts = mounts_in_volumes_folder(TABLE, "/media/user/");
    std::vector<std::string> points;
    // Each entry starts with its mount point, closed by a NUL; what follows lets a changed device
    // be noticed.
    for (const std::string& mount : mounts) points.push_back(mount.substr(0, mount.find('\0')));
    // Both mounts on Stick are counted. Stick/inner lies one level too deep, and /media/user2
    // merely shares the beginning of the text.
    EXPECT_EQ(points, (std::vector<std::string>{"/media/user/Disk Image", "/media/user/Stick",
                                                "/media/user/Stick"}));
    // A remount under another device is a change.
    EXPECT_NE(mounts, mounts_in_volumes_folder(
                          "61 1 8:34 / /media/user/Stick rw - vfat /dev/sdb1 rw\n", "/media/user"));
    EXPECT_EQ(mounts_in_volumes_folder(TABLE, "/media/user").size(), 3u);
}

TEST(VolumesRoot, ReadsTheConfiguredFolder) {
    const char* old = std::getenv("TOLVANE_VOLUMES_DIR");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    // Afterwards old serves only to tell whether the variable was set.
    std::string saved = old ? old : "";
    ::setenv("TOLVANE_VOLUMES_DIR", "/tmp/fixture-drives", 1);
    EXPECT_EQ(volumes_root(), "/tmp/fixture-drives");
    ::setenv("TOLVANE_VOLUMES_DIR", "", 1);
    // An empty value counts as unset. The folder chosen then depends on the machine, so the test
    // asks just that there is one.
    EXPECT_NE(volumes_root(), "");
    if (old) {
        ::setenv("TOLVANE_VOLUMES_DIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TOLVANE_VOLUMES_DIR");
    }
}

TEST(VolumesRoot, ChoosesWhereThisDesktopMountsDrives) {
    struct Case {
        const char* configured;
        std::vector<std::string> folders;
        const char* expected;
    };
    // The order is the configured folder, /Volumes, /media/ann, then /run/media/ann, with
    // /media/ann again if none exists. A configured folder wins even when is_folder does not know
    // it. Another user's folder and the bare parents do not count.
    const Case cases[] = {
        {"/srv/drives", {"/Volumes", "/media/ann", "/run/media/ann"}, "/srv/drives"},
        {"", {"/Volumes", "/media/ann"}, "/Volumes"},
        {nullptr, {"/Volumes", "/run/media/ann"}, "/Volumes"},
        {nullptr, {"/media/ann", "/run/media/ann"}, "/media/ann"},
        {nullptr, {"/run/media/ann"}, "/run/media/ann"},
        {nullptr, {"/media/bob", "/run/media/ann"}, "/run/media/ann"},
        {nullptr, {"/media", "/run/media"}, "/media/ann"},
        {nullptr, {}, "/media/ann"},
    };
    for (const Case& c : cases) {
        // Answers from the case's own list, so the result does not depend on this machine's
        // folders.
        auto is_folder = [&](const std::filesystem::path& path) {
            return std::find(c.folders.begin(), c.folders.end(), path.string()) != c.folders.end();
        };
        EXPECT_EQ(choose_volumes_root(c.configured, "ann", is_folder), c.expected)
            << (c.configured ? c.configured : "(unset)") << " with " << c.folders.size()
            << " folders";
    }
}

}  // namespace
}  // namespace platform
