/*
 * Tests how a Quick Look run picks its private scratch folder, starts the helper and turns what
 * the helper left into a thumbnail or an error message. Shell scripts written by the tests stand
 * in for the helper, so exit codes, signals, timeouts and output files can be produced at will.
 * TMPDIR and XDG_RUNTIME_DIR decide where the scratch parent goes, so ScratchEnvironment has to be
 * in place before a call that creates one. Those variables belong to the whole process, and its
 * destructor puts them back.
 */
#include "thumbnails/quicklook.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "thumbnails/image_fixtures.h"

namespace thumbnails {
namespace {

// Points TMPDIR and XDG_RUNTIME_DIR at the test's own folders for its lifetime.
class ScratchEnvironment {
  public:
    ScratchEnvironment(const std::filesystem::path& temporary,
                       const std::optional<std::filesystem::path>& runtime) {
        save("TMPDIR");
        save("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", temporary.c_str(), 1);
        if (runtime) {
            ::setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    // Instances may nest: the inner one is destroyed first and restores the outer one's values,
    // then the outer one restores the originals.
    ~ScratchEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

  private:
    void save(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string uid_folder() {
    return "tolvane-" + std::to_string(::getuid());
}

TEST(QuicklookScratchFolder, NameFromProcessCounterAndHash) {
    // FNV-1a of "a" is af63dc4c8601ec8c.
    EXPECT_EQ(quicklook_scratch_folder_name(42, 7, "a"), "tolvane-quicklook-42-7-af63dc4c8601ec8c");
    // Invalid UTF-8 is hashed as U+FFFD.
    EXPECT_EQ(quicklook_scratch_folder_name(1, 0, "\xFF"),
              quicklook_scratch_folder_name(1, 0, "\xEF\xBF\xBD"));
}

// The runtime folder is used when it is an absolute path with mode 0700; in the other cases here
// the parent falls to a per-user folder under TMPDIR. The modes are set with chmod because what
// create_directory gives depends on the umask.
TEST(QuicklookScratchParent, PrivateFolderOfThisUser) {
    testing_support::TempFolder folder;
    std::filesystem::create_directory(folder / "runtime");
    ::chmod((folder / "runtime").c_str(), 0700);
    std::filesystem::create_directory(folder / "open-runtime");
    ::chmod((folder / "open-runtime").c_str(), 0755);
    struct Case {
        std::string name;
        std::optional<std::filesystem::path> runtime;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"runtime folder 0700", folder / "runtime", folder / "runtime" / "tolvane"},
        {"runtime folder 0755", folder / "open-runtime", folder / uid_folder()},
        {"no runtime folder", std::nullopt, folder / uid_folder()},
        {"relative runtime folder", std::filesystem::path("relative"), folder / uid_folder()},
    };
    for (const Case& c : cases) {
        // The last three cases expect the same folder, so the first of them creates it and the
        // later two check that an existing one with mode 0700 is accepted.
        ScratchEnvironment environment(folder.path(), c.runtime);
        auto parent = quicklook_scratch_parent();
        ASSERT_TRUE(parent) << c.name << ": " << parent.error();
        EXPECT_EQ(*parent, c.expected) << c.name;
        struct stat info {};
        // lstat looks at the entry itself, so a symbolic link would not pass with its target's
        // mode.
        ASSERT_EQ(::lstat(parent->c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u) << c.name;
    }
}

TEST(QuicklookScratchParent, RefusesLinksAndOpenFolders) {
    testing_support::TempFolder folder;
    std::filesystem::path parent = folder / uid_folder();
    ScratchEnvironment environment(folder.path(), std::nullopt);

    std::filesystem::create_directory(folder / "elsewhere");
    ::chmod((folder / "elsewhere").c_str(), 0700);
    // The target is a 0700 folder of this user, so the link itself is the one reason left to
    // refuse.
    std::filesystem::create_directory_symlink(folder / "elsewhere", parent);
    auto linked = quicklook_scratch_parent();
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error(), "Could not create Quick Look thumbnail folder " + parent.string() +
                                  ": not a folder of this user with mode 0700");

    std::filesystem::remove(parent);
    std::filesystem::create_directory(parent);
    ::chmod(parent.c_str(), 0777);
    auto open = quicklook_scratch_parent();
    ASSERT_FALSE(open);
    EXPECT_TRUE(open.error().starts_with("Could not create Quick Look thumbnail folder "))
        << open.error();

    // Overrides the first environment until the end of the test. Neither no nor no/such exists,
    // and the expected error shows that missing levels above the parent are not created.
    ScratchEnvironment missing_base(folder / "no" / "such", std::nullopt);
    auto unmade = quicklook_scratch_parent();
    ASSERT_FALSE(unmade);
    EXPECT_EQ(unmade.error(), "Could not create Quick Look thumbnail folder " +
                                  (folder / "no" / "such" / uid_folder()).string() +
                                  ": No such file or directory (os error 2)");
}

class QuicklookRun : public ::testing::Test {
  protected:
    testing_support::TempFolder folder;
    // Must be declared after folder, whose path it takes; it is then destroyed first, so the
    // variables are back before the folder goes.
    ScratchEnvironment environment{folder.path(), std::nullopt};

    std::filesystem::path helper(const std::string& body) {
        return fixtures::executable_script(folder / "helper", body);
    }
    // What is left in the private parent after a call.
    std::size_t leftovers() {
        std::size_t count = 0;
        // With an error code, a parent that was never created yields the end iterator, so the
        // count is 0 instead of an exception.
        std::error_code error;
        for (auto it = std::filesystem::directory_iterator(folder / uid_folder(), error);
             it != std::filesystem::directory_iterator(); ++it) {
            ++count;
        }
        return count;
    }
};

TEST_F(QuicklookRun, FailureMessages) {
    struct Case {
        std::string body;
        std::uint64_t timeout;
        std::string expected;
    };
    // The arguments are -t, -s, the size, -o, the output folder and the file, so $5 is the folder.
    // A sub-directory in it does not count as a picture. The sleep runs as a child of the script's
    // shell, so the 1 s limit expires with a grandchild still alive.
    const Case cases[] = {
        {"exit 0", 8, std::string(QUICKLOOK_NO_FILE)},
        {"mkdir \"$5/sub\"; exit 0", 8, std::string(QUICKLOOK_NO_FILE)},
        {"exit 3", 8, "Quick Look thumbnail generator exited with status exit status: 3"},
        {"kill -KILL $$", 8,
         "Quick Look thumbnail generator exited with status signal: 9 (SIGKILL)"},
        {"sleep 30 & wait", 1, "Quick Look thumbnail generator timed out after 1s"},
        {"echo not-an-image > \"$5/out.png\"", 8,
         "Could not decode Quick Look thumbnail: The image format could not be determined"},
    };
    for (const Case& c : cases) {
        auto thumbnail = quicklook_thumbnail_for_path_with_timeout(folder / "a.tif", c.timeout, 640,
                                                                   false, helper(c.body));
        ASSERT_FALSE(thumbnail) << c.body;
        EXPECT_EQ(thumbnail.error(), c.expected);
        EXPECT_EQ(leftovers(), 0u) << c.body;
    }
    auto missing = quicklook_thumbnail_for_path_with_timeout(folder / "a.tif", 8, 640, false,
                                                             folder / "no-helper");
    ASSERT_FALSE(missing);
    EXPECT_EQ(
        missing.error(),
        "Could not run Quick Look thumbnail generator: No such file or directory (os error 2)");
}

TEST_F(QuicklookRun, PassThroughOrReEncode) {
    std::string png = fixtures::save(fixtures::gradient(900, 300), ".png");
    fixtures::write_file(folder / "rendered.png", png);
    // The helper checks its arguments as the Quick Look tool takes them.
    auto program = helper(
        "[ \"$1 $2 $3 $4\" = \"-t -s 640 -o\" ] || exit 9\n"
        "case \"$6\" in /*) ;; *) exit 8;; esac\n"
        "cp " +
        (folder / "rendered.png").string() + " \"$5/doc.pdf.png\"");
    // The path is given relative, and the script exits with 8 unless $6 is absolute, so a pass
    // shows that it was resolved first. The 900 × 300 PNG comes back unchanged although it is
    // wider than 640.
    auto passed = quicklook_thumbnail_for_path_with_timeout("doc.pdf", 8, 640, true, program);
    ASSERT_TRUE(passed) << passed.error();
    EXPECT_EQ(passed->bytes, png);
    EXPECT_EQ(passed->content_type, "image/png");
    EXPECT_FALSE(passed->orientation);

    // Without pass-through the picture is scaled and encoded as JPEG: 300 × 640 / 900 is 213.3, so
    // 213 high.
    auto encoded = quicklook_thumbnail_for_path_with_timeout("doc.pdf", 8, 640, false, program);
    ASSERT_TRUE(encoded) << encoded.error();
    EXPECT_EQ(encoded->content_type, "image/jpeg");
    EXPECT_EQ(fixtures::image_size(encoded->bytes).width, 640);
    EXPECT_EQ(fixtures::image_size(encoded->bytes).height, 213);
    EXPECT_EQ(leftovers(), 0u);
}

TEST_F(QuicklookRun, LeftoverFolderOfTheSameNameIsCleared) {
    std::filesystem::path parent = *quicklook_scratch_parent();
    // The folder name depends on the counter, so no Quick Look call may come between this read and
    // the one under test, or the stale folder would have another name.
    std::uint64_t next = QUICKLOOK_TEMP_COUNTER.load();
    std::filesystem::path stale =
        parent /
        quicklook_scratch_folder_name(static_cast<std::uint64_t>(::getpid()), next, "x.pdf");
    std::filesystem::create_directories(stale);
    // If the old picture survived, the helper that writes nothing would seem to have produced it
    // and the call would succeed.
    fixtures::write_file(stale / "old.png", fixtures::save(fixtures::gradient(8, 8), ".png"));
    auto thumbnail =
        quicklook_thumbnail_for_path_with_timeout("x.pdf", 8, 640, true, helper("exit 0"));
    ASSERT_FALSE(thumbnail);
    EXPECT_EQ(thumbnail.error(), QUICKLOOK_NO_FILE);
}

}  // namespace
}  // namespace thumbnails
