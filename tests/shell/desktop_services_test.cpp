/*
 * Checks the launch-at-login entry on real files in a temporary folder, and quitting through
 * FakeApp. Each login test puts the autostart file into some state, runs
 * configure_launch_at_login_entry, then reads back the file or the captured stderr. Failures are
 * looked for on stderr, since the tests get no result from that call.
 */
#include "shell/desktop_services.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fake_app.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class LaunchAtLoginTest : public ::testing::Test {
  protected:
    // Only describes the entry and creates nothing, so a test that writes no file starts without
    // an autostart folder.
    void SetUp() override {
        entry_.folder = root_ / "autostart";
        entry_.file_name = "tolvane.desktop";
        entry_.app_name = "Tolvane";
        // The space in the path makes the quoting in the Exec line visible.
        entry_.executable = "/opt/My Apps/tolvane";
        entry_.arguments = {"--tolvane-login-item"};
    }

    // Gives an empty string when the file does not exist.
    std::string file_text() {
        std::ifstream in(entry_.folder / entry_.file_name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void write_file(const std::string& text) {
        fs::create_directories(entry_.folder);
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the next call reads it.
        std::ofstream(entry_.folder / entry_.file_name) << text;
    }

    testing_support::TempFolder root_;
    framework::AutostartEntry entry_;
};

TEST_F(LaunchAtLoginTest, RegistersOnceWithTheMarker) {
    shell::configure_launch_at_login_entry(entry_);
    std::string first = file_text();
    EXPECT_NE(first.find("Name=Tolvane\n"), std::string::npos) << first;
    EXPECT_NE(first.find("Exec=\"/opt/My Apps/tolvane\" --tolvane-login-item\n"), std::string::npos)
        << first;
    auto registered = framework::autostart_registered(entry_);
    ASSERT_TRUE(registered.ok());
    EXPECT_TRUE(registered.value());

    // Registered already: the file is left as it is.
    write_file(first + "X-Kept=yes\n");
    shell::configure_launch_at_login_entry(entry_);
    EXPECT_NE(file_text().find("X-Kept=yes"), std::string::npos);
}

TEST_F(LaunchAtLoginTest, RegistersAgainWhateverRemovedIt) {
    // In turn: hidden, another executable, no marker argument, and a marker with "=1" added, which
    // must not pass as the marker itself.
    const std::string cases[] = {
        "[Desktop Entry]\nType=Application\nName=Tolvane\nExec=\"/opt/My Apps/tolvane\" "
        "--tolvane-login-item\nHidden=true\n",
        "[Desktop Entry]\nType=Application\nName=Tolvane\nExec=/old/tolvane "
        "--tolvane-login-item\n",
        "[Desktop Entry]\nType=Application\nName=Tolvane\nExec=\"/opt/My Apps/tolvane\"\n",
        "[Desktop Entry]\nType=Application\nName=Tolvane\nExec=\"/opt/My Apps/tolvane\" "
        "--tolvane-login-item=1\n",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        write_file(text);
        // Reading must succeed and answer false, unlike the unreadable file below, which gives an
        // error.
        ASSERT_FALSE(framework::autostart_registered(entry_).value());
        shell::configure_launch_at_login_entry(entry_);
        EXPECT_TRUE(framework::autostart_registered(entry_).value());
        EXPECT_EQ(file_text().find("Hidden"), std::string::npos);
    }
}

TEST_F(LaunchAtLoginTest, UnreadableEntryIsOnlyReported) {
    write_file("not a key file\n");
    testing::internal::CaptureStderr();
    shell::configure_launch_at_login_entry(entry_);
    std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 matches only at the start, so this is a prefix check.
    EXPECT_EQ(err.rfind("Could not read Tolvane launch at login status: ", 0), 0u) << err;
    // The first newline is also the last character, so exactly one line was written.
    EXPECT_EQ(err.find('\n'), err.size() - 1);
    EXPECT_EQ(file_text(), "not a key file\n");
}

TEST_F(LaunchAtLoginTest, WriteFailureIsOnlyReported) {
    write_file("");
    // The file goes first, because fs::remove deletes a folder only when it is empty.
    fs::remove(entry_.folder / entry_.file_name);
    fs::remove(entry_.folder);
    // With a plain file at the folder's path, no entry can be created beneath it. The status check
    // still gets through, as the message is about enabling and not about reading.
    std::ofstream(entry_.folder) << "a file where the folder should be";
    testing::internal::CaptureStderr();
    shell::configure_launch_at_login_entry(entry_);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Could not enable Tolvane launch at login: ", 0), 0u) << err;
}

TEST(QuitAppTest, ExitsWithZero) {
    shell_test::FakeApp app;
    shell::quit_app(app);
    // The fake starts at -1, so zero proves that exit was called.
    EXPECT_EQ(app.exit_code, 0);
}

}  // namespace
