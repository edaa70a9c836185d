// Small trees for the scan tests, built in a temporary folder that every user may enter, and a
// way to run a scan as the user nobody so that permission cases hold under root.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/scan.h"
#include "support/temp_folder.h"

namespace scanner::testing {

class TreeFixture : public ::testing::Test {
  protected:
    void SetUp() override { ::chmod(base_.c_str(), 0755); }
    void TearDown() override {
        // Give back permissions a test took away, so the tree can be removed.
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 base_, std::filesystem::directory_options::skip_permission_denied, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                ::chmod(it->path().c_str(), 0755);
            }
        }
        ::chmod(base_.c_str(), 0755);
        for (const std::string& folder : locked_) ::chmod(folder.c_str(), 0755);
    }

    std::string path(const std::string& relative) const { return base_ + "/" + relative; }

    void folder(const std::string& relative, mode_t mode = 0755) {
        std::filesystem::create_directories(path(relative));
        ::chmod(path(relative).c_str(), mode);
        if ((mode & 0500) != 0500) locked_.push_back(path(relative));
    }
    void file(const std::string& relative, std::size_t size = 0) {
        int fd = ::open(path(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << relative;
        std::string bytes(size, 'x');
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    void link(const std::string& target, const std::string& relative) {
        ASSERT_EQ(::symlink(target.c_str(), path(relative).c_str()), 0) << relative;
    }

    testing_support::TempFolder folder_;
    std::string base_ = folder_.path().string();
    std::vector<std::string> locked_;
};

// Scans with no progress sink, a still clock and no listed drives.
inline util::Result<ScanResult> quiet_scan(const std::string& root) {
    std::atomic<bool> cancel{false};
    return scan_folder("scan-1", root, cancel, ScanEnvironment{});
}

inline std::vector<std::string> relative_paths(const ScanResult& result) {
    std::vector<std::string> paths;
    for (const ScanEntry& entry : result.entries) paths.emplace_back(entry.relative_path());
    return paths;
}

inline const ScanEntry* find_entry(const ScanResult& result, const std::string& relative) {
    for (const ScanEntry& entry : result.entries) {
        if (entry.relative_path() == relative) return &entry;
    }
    return nullptr;
}

// Runs `work` as nobody (in a child when this process is root) and answers what it wrote;
// "SKIP: ..." when no unprivileged user can be taken on.
inline std::string run_unprivileged(const std::function<std::string()>& work) {
    if (::geteuid() != 0) return work();
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "SKIP: no pipe";
    pid_t child = ::fork();
    if (child < 0) return "SKIP: no fork";
    if (child == 0) {
        ::close(pipe_fds[0]);
        std::string text = (::setgid(65534) == 0 && ::setuid(65534) == 0)
                               ? work()
                               : std::string("SKIP: cannot become nobody");
        std::size_t at = 0;
        while (at < text.size()) {
            ssize_t n = ::write(pipe_fds[1], text.data() + at, text.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

// One line per entry ("E relativePath"), per error ("X path|message"), then "S skipped".
inline std::string summary(const util::Result<ScanResult>& result) {
    if (!result) return "FAIL " + result.error() + "\n";
    std::string text;
    for (const ScanEntry& entry : result->entries) {
        text += "E ";
        text += entry.relative_path();
        text += "\n";
    }
    for (const ScanError& error : result->errors) {
        text += "X " + error.path.value_or("<none>") + "|" + error.message + "\n";
    }
    text += "S " + std::to_string(result->skipped_entries) + "\n";
    return text;
}

}  // namespace scanner::testing
