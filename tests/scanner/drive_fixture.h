// Fixtures for the drive tests: the tests' temporary folder, environment variables restored on
// exit, stand-in programs on PATH, and (as root, where loop devices work) a small ext4 image
// mounted into a folder. A fixture that cannot be made answers a reason for GTEST_SKIP.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/temp_folder.h"

namespace scanner::drive_testing {

class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A stand-in program (a /bin/sh script) named `name` in `folder`.
inline void write_program(const std::filesystem::path& folder, const std::string& name,
                          const std::string& script) {
    std::filesystem::create_directories(folder);
    write_file(folder / name, "#!/bin/sh\n" + script);
    ::chmod((folder / name).c_str(), 0755);
}

inline std::string path_with_first(const std::filesystem::path& folder) {
    const char* path = std::getenv("PATH");
    return folder.string() + ":" + (path ? path : "/usr/bin:/bin");
}

inline bool run_quietly(const std::vector<std::string>& arguments) {
    util::Result<platform::ProgramOutcome> outcome = platform::run_program(arguments);
    return outcome && outcome->exit_status == 0;
}

// An ext4 image of 8 MiB mounted on `mount_point` through a loop device; unmounted on exit.
class LoopMount {
  public:
    LoopMount(const std::filesystem::path& image, const std::filesystem::path& mount_point,
              const std::string& label)
        : image_(image), mount_point_(mount_point) {
        if (::geteuid() != 0) {
            reason_ = "needs root for loop mounts";
            return;
        }
        std::filesystem::create_directories(mount_point);
        if (!run_quietly({"truncate", "-s", "8M", image.string()}) ||
            !run_quietly({"mkfs.ext4", "-q", "-F", "-L", label, image.string()})) {
            reason_ = "cannot make an ext4 image (mkfs.ext4)";
            return;
        }
        if (!run_quietly({"mount", "-o", "loop", image.string(), mount_point.string()})) {
            reason_ = "loop devices or mount refused on this machine";
            return;
        }
        mounted_ = true;
    }
    ~LoopMount() { unmount(); }
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    bool unmount() {
        if (!mounted_) return true;
        mounted_ = !run_quietly({"umount", mount_point_.string()});
        return !mounted_;
    }
    // Empty when mounted, else why not.
    const std::string& skip_reason() const { return reason_; }

  private:
    std::filesystem::path image_;
    std::filesystem::path mount_point_;
    bool mounted_ = false;
    std::string reason_;
};

// A tmpfs of `size` (such as "2m") mounted on `mount_point`, for writes that meet a full disk;
// unmounted on exit.
class TmpfsMount {
  public:
    TmpfsMount(const std::filesystem::path& mount_point, const std::string& size)
        : mount_point_(mount_point) {
        if (::geteuid() != 0) {
            reason_ = "needs root to mount a tmpfs";
            return;
        }
        std::filesystem::create_directories(mount_point);
        if (!run_quietly({"mount", "-t", "tmpfs", "-o", "size=" + size, "tolvane-test",
                          mount_point.string()})) {
            reason_ = "mount refused a tmpfs on this machine";
            return;
        }
        mounted_ = true;
    }
    ~TmpfsMount() {
        if (mounted_) run_quietly({"umount", mount_point_.string()});
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    // Empty when mounted, else why not.
    const std::string& skip_reason() const { return reason_; }

  private:
    std::filesystem::path mount_point_;
    bool mounted_ = false;
    std::string reason_;
};

// A mount the machine cannot make skips the test with its reason; under CI, where every such
// fixture is expected to work, it fails instead.
#define SKIP_UNLESS_MOUNTED(fixture)                                             \
    do {                                                                         \
        if (!(fixture).skip_reason().empty()) {                                  \
            const char* ci = std::getenv("CI");                                  \
            if (ci != nullptr && *ci != '\0') FAIL() << (fixture).skip_reason(); \
            GTEST_SKIP() << (fixture).skip_reason();                             \
        }                                                                        \
    } while (false)

}  // namespace scanner::drive_testing
