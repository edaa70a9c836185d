#include "scanner/drives.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "drive_fixture.h"
#include "platform/volumes.h"

namespace scanner {
namespace {

using drive_testing::LoopMount;
using drive_testing::read_file;
using drive_testing::ScopedEnv;
using drive_testing::write_file;
using drive_testing::write_program;
using testing_support::TempFolder;

std::vector<std::string> names_of(const std::vector<MountedDrive>& drives) {
    std::vector<std::string> names;
    for (const MountedDrive& drive : drives) names.push_back(drive.name);
    return names;
}

// The low half is read as a signed 32-bit number and then printed as an unsigned 64-bit one. So
// 0x80000000 becomes -2147483648 and prints as 2^64 - 2^31 = 18446744071562067968, while
// 0x100000801 keeps only 0x801 = 2049. A missing device gives empty text, which stays distinct
// from device 0.
TEST(DeviceText, WidensTheLow32BitsWithSignExtension) {
    struct Case {
        std::optional<std::uint64_t> device;
        std::string text;
    };
    const Case cases[] = {
        {std::nullopt, ""},
        {0, "0"},
        {2049, "2049"},
        {0x7fffffffull, "2147483647"},
        {0x80000000ull, "18446744071562067968"},
        {0xffffffffull, "18446744073709551615"},  // -1
        {0x100000801ull, "2049"},                 // bits above the low 32 are dropped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(device_text(c.device), c.text) << c.device.value_or(0);
    }
}

// The expected values are literals, so any change to the hash, the field order or the terminator
// fails here. The byte 0xFF cannot occur in UTF-8 text, so ending each field with it keeps "ab" +
// "c" from hashing like "a" + "bc". The second and third rows differ only in the device, which
// shows that an empty device still yields a fingerprint, but another one.
TEST(DriveFingerprint, IsFnv1a64OverTheFieldsEachEndedBy0xFF) {
    struct Case {
        std::string mount_path, name, device, fingerprint;
    };
    const Case cases[] = {
        {"", "", "", "f998341be47bae14"},
        {"/Volumes/Disk", "Disk", "16777220", "96e275eca4e61b59"},
        {"/Volumes/Disk", "Disk", "", "c96c4ad0b436eb53"},
        {"/Volumes/Café", "Café", "18446744073709551615", "9101e96e0be23824"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(drive_fingerprint(c.mount_path, c.name, c.device), c.fingerprint)
            << c.mount_path << "|" << c.device;
    }
}

// The name filter is case-sensitive and looks at whole names or prefixes: "Macintosh HD" is
// dropped but "macintosh hd" and "Macintosh HD 2" stay, and "dmg.x" and "DMG.Installer" are
// dropped but "my.dmg" and "xdmg.y" stay. Only directories, or links that lead to one, count as
// drives.
TEST(PlatformMountedDrives, FiltersByNameAndKindAndSortsByBytes) {
    TempFolder volumes;
    for (const char* name : {"Macintosh HD", "macintosh hd", "Macintosh HD 2", "DMG.Installer",
                             "dmg.x", "my.dmg", "xdmg.y", "alpha", "Zeta", "Disk", "Disk2"}) {
        std::filesystem::create_directories(volumes / name);
    }
    // This name is not valid UTF-8. Each of its two bytes turns into one U+FFFD in the listing.
    std::filesystem::create_directories(volumes / "\xff\xfe");
    write_file(volumes / "plain-file", "x");
    TempFolder elsewhere;
    ::symlink(elsewhere.path().c_str(), (volumes / "linked").c_str());
    ::symlink((volumes / "plain-file").c_str(), (volumes / "link-to-file").c_str());
    ::symlink((volumes / "gone").c_str(), (volumes / "dangling").c_str());
    ScopedEnv root("TOLVANE_VOLUMES_DIR", volumes.path().string());

    std::vector<MountedDrive> drives = platform_mounted_drives();
    const std::string base = volumes.path().string() + "/";
    // A folder whose name cannot be decoded is listed with its whole path as the name, so here
    // name and mount path are the same text. Byte order puts uppercase before lowercase, hence
    // "Zeta" ahead of "alpha".
    const std::string odd = base + "\xef\xbf\xbd\xef\xbf\xbd";  // two U+FFFD
    EXPECT_EQ(names_of(drives),
              (std::vector<std::string>{"Disk", "Disk2", "Macintosh HD 2", "Zeta", "alpha",
                                        "linked", "macintosh hd", "my.dmg", "xdmg.y", odd}));
    for (const MountedDrive& drive : drives) {
        EXPECT_EQ(drive.mount_path, drive.name == odd ? odd : base + drive.name);
        EXPECT_EQ(drive.is_removable, true);
        EXPECT_EQ(drive.detection_notes,
                  std::vector<std::string>{
                      "Mounted under the volumes folder; removable status is best-effort."});
        EXPECT_TRUE(drive.total_bytes.has_value());
        EXPECT_TRUE(drive.available_bytes.has_value());
    }
    // The link is listed under its own path, with the device of the folder it leads to.
    const MountedDrive& linked = drives[5];
    struct stat status {};
    ASSERT_EQ(::stat(elsewhere.path().c_str(), &status), 0);
    // Index 5 is the place of "linked" in the sorted list above. The expected device comes from
    // the target folder, while path and name come from the link.
    EXPECT_EQ(linked.fingerprint,
              drive_fingerprint(base + "linked", "linked", device_text(status.st_dev)));

    std::string json;
    write_json(json, drives[0]);
    // The sizes are taken from the drive itself because they depend on the file system that holds
    // the temporary folder. Key names and their order are fixed text.
    EXPECT_EQ(json,
              "{\"name\":\"Disk\",\"mountPath\":\"" + base + "Disk\",\"fingerprint\":\"" +
                  drives[0].fingerprint + "\",\"isRemovable\":true,\"totalBytes\":" +
                  std::to_string(*drives[0].total_bytes) +
                  ",\"availableBytes\":" + std::to_string(*drives[0].available_bytes) +
                  ",\"detectionNotes\":[\"Mounted under the volumes folder; removable status is "
                  "best-effort.\"]}");
}

// A missing volumes folder means no drives; it is not reported as an error.
TEST(PlatformMountedDrives, IsEmptyWhenTheVolumesFolderIsMissing) {
    TempFolder volumes;
    ScopedEnv root("TOLVANE_VOLUMES_DIR", (volumes / "missing").string());
    EXPECT_TRUE(platform_mounted_drives().empty());
}

TEST(PlatformMountedDrives, LeavesOutALoopMountedImage) {
    TempFolder volumes;
    std::filesystem::create_directories(volumes / "Plain");
    // Declared after the temporary folder, so it is destroyed first and the image is unmounted
    // before the folder is deleted.
    LoopMount image(volumes / "image.ext4", volumes / "Image", "Image");
    if (!image.skip_reason().empty()) GTEST_SKIP() << image.skip_reason();
    ScopedEnv root("TOLVANE_VOLUMES_DIR", volumes.path().string());

    // Checking the kind first shows that the mount is recognised as a disk image, so its absence
    // from the list below is down to that kind.
    EXPECT_EQ(platform::volume_kind(volumes / "Image").value(), "Disk Image");
    EXPECT_EQ(names_of(platform_mounted_drives()), std::vector<std::string>{"Plain"});
}

// Eject against a mount table of the test's own and a stand-in `udisksctl` on PATH.
class EjectMountedDrive : public ::testing::Test {
  protected:
    void SetUp() override {
        // Resolved, so that the mount table built from it holds a path without links even if the
        // temporary folder is reached through one.
        volumes_ = std::filesystem::canonical(volumes_folder_.path());
        std::filesystem::create_directories(volumes_ / "Drive/inside");
        std::filesystem::create_directories(volumes_ / "Folder");
        ::symlink("/", (volumes_ / "to-root").c_str());
        // The lines follow the layout of /proc/self/mountinfo. The second has the optional field
        // "shared:1" before the lone "-" and the first has none, so the device after the "-" does
        // not sit at a fixed position.
        table_ =
            "1 0 8:2 / / rw - ext4 /dev/sda1 rw\n"
            "40 1 8:33 / " +
            (volumes_ / "Drive").string() + " rw,nosuid shared:1 - ext4 /dev/sdz1 rw\n";
    }

    // The stand-in answers each step with the given lines of shell and logs its arguments.
    void udisks(const std::string& unmount, const std::string& drive_info = "",
                const std::string& power_off = "exit 0") {
        // The log is appended to, so calls pile up until a test removes it. An empty `drive_info`
        // makes the block device answer "/" as its drive, meaning none. Otherwise the text goes
        // through the shell's printf, which is why callers write "\\n" for line ends.
        write_program(programs_.path(), "udisksctl",
                      "echo \"$*\" >> '" + (programs_ / "log").string() +
                          "'\n"
                          "case \"$1 $2\" in\n"
                          "  unmount*) " +
                          unmount +
                          ";;\n"
                          "  'info --block-device='*) echo \"    Drive: '" +
                          (drive_info.empty() ? "/" : "/org/freedesktop/UDisks2/drives/Stick") +
                          "'\";;\n"
                          "  'info --drive='*) printf '" +
                          drive_info +
                          "';;\n"
                          "  power-off*) " +
                          power_off +
                          ";;\n"
                          "esac\n");
    }
    std::string calls() { return read_file(programs_ / "log"); }

    TempFolder volumes_folder_;
    TempFolder programs_;
    std::filesystem::path volumes_;
    std::string table_;
    // These two are built from the folders declared above them, so they must stay below; the
    // variables are then restored before the folders are deleted.
    ScopedEnv root_{"TOLVANE_VOLUMES_DIR", volumes_folder_.path().string()};
    ScopedEnv path_{"PATH", drive_testing::path_with_first(programs_.path())};
};

TEST_F(EjectMountedDrive, RefusesWhatIsNotAMountBelowTheVolumesFolder) {
    udisks("exit 0");
    struct Case {
        std::string path;
        std::string message;
    };
    // "to-root" lies in the volumes folder but resolves to "/", which is in the table yet outside
    // that folder. "Folder" is below it but has no table entry. The "-other" path only shares
    // leading text with the volumes folder and, as it does not exist, gets the not-found message.
    const Case cases[] = {
        {(volumes_ / "missing").string(),
         "Could not find mounted drive: No such file or directory (os error 2)"},
        {"/", "Only external volumes can be ejected from tolvane."},
        {(volumes_ / "to-root").string(), "Only external volumes can be ejected from tolvane."},
        {volumes_.string(), "Only external volumes can be ejected from tolvane."},
        {(volumes_ / "Folder").string(), "Only external volumes can be ejected from tolvane."},
        {volumes_.string() + "-other",
         "Could not find mounted drive: No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        util::Status ejected = eject_mounted_drive(c.path, table_);
        ASSERT_FALSE(ejected) << c.path;
        EXPECT_EQ(ejected.error(), c.message) << c.path;
    }
    EXPECT_EQ(calls(), "");  // nothing was run
}

TEST_F(EjectMountedDrive, ReportsWhatUdisksWrote) {
    struct Case {
        std::string unmount;
        std::string message;
    };
    // The message prefers trimmed stderr, falls back to trimmed stdout when stderr is blank, and
    // uses a general sentence when both are blank. The last row ends by a signal, so it has
    // neither output nor an exit status.
    const Case cases[] = {
        {"echo out; echo '  Error unmounting: target is busy  ' >&2; exit 1",
         "The system could not eject this drive: Error unmounting: target is busy"},
        {"echo '  only stdout '; echo '   ' >&2; exit 1",
         "The system could not eject this drive: only stdout"},
        {"echo ' '; exit 4", "The system could not eject this drive. It may be in use."},
        {"kill -9 $$", "The system could not eject this drive. It may be in use."},
    };
    for (const Case& c : cases) {
        udisks(c.unmount);
        // The path is a folder inside the mount, yet the device unmounted is that of the enclosing
        // mount, /dev/sdz1.
        util::Status ejected = eject_mounted_drive((volumes_ / "Drive/inside").string(), table_);
        ASSERT_FALSE(ejected) << c.unmount;
        EXPECT_EQ(ejected.error(), c.message) << c.unmount;
    }
    EXPECT_EQ(calls().substr(0, calls().find('\n')),
              "unmount --block-device=/dev/sdz1 --no-user-interaction");

    std::filesystem::remove(programs_ / "udisksctl");
    ScopedEnv only_stand_ins("PATH", programs_.path().string());
    util::Status not_started = eject_mounted_drive((volumes_ / "Drive").string(), table_);
    ASSERT_FALSE(not_started);
    EXPECT_EQ(not_started.error(),
              "Could not start the eject: No such file or directory (os error 2)");
}

TEST_F(EjectMountedDrive, PowersOffOnlyADriveThatUdisksCallsDetachable) {
    struct Case {
        std::string drive_info;  // empty: the block device has no drive (a loop device)
        std::string power_off;
        bool powered_off;
        std::string message;  // empty: success
    };
    // Power-off needs CanPowerOff together with Removable or Ejectable; a missing line counts as
    // false, as in the third row. The fifth row can power off but is neither removable nor
    // ejectable, so it is only unmounted. In the last row the unmount succeeds, but the failed
    // power-off still makes the whole eject fail.
    const Case cases[] = {
        {"", "exit 0", false, ""},
        {"    Removable: true\\n    Ejectable: false\\n    CanPowerOff: true\\n", "exit 0", true,
         ""},
        {"    Ejectable: true\\n    CanPowerOff: true\\n", "exit 0", true, ""},
        {"    Removable: true\\n    CanPowerOff: false\\n", "exit 0", false, ""},
        {"    Removable: false\\n    Ejectable: false\\n    CanPowerOff: true\\n", "exit 0", false,
         ""},
        {"    Removable: true\\n    CanPowerOff: true\\n", "echo 'Error powering off' >&2; exit 1",
         true, "The system could not eject this drive: Error powering off"},
    };
    for (const Case& c : cases) {
        // Starts each case with an empty log; otherwise a power-off from an earlier row would be
        // found again.
        std::filesystem::remove(programs_ / "log");
        udisks("exit 0", c.drive_info, c.power_off);
        util::Status ejected = eject_mounted_drive((volumes_ / "Drive").string(), table_);
        if (c.message.empty()) {
            EXPECT_TRUE(ejected) << c.drive_info << ejected.error();
        } else {
            ASSERT_FALSE(ejected) << c.drive_info;
            EXPECT_EQ(ejected.error(), c.message);
        }
        std::string log = calls();
        EXPECT_EQ(log.find("power-off --block-device=/dev/sdz1 --no-user-interaction") !=
                      std::string::npos,
                  c.powered_off)
            << c.drive_info << "\n"
            << log;
    }
}

}  // namespace
}  // namespace scanner
