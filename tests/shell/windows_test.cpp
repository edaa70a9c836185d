/*
 * Checks how the main and Settings windows are shown, sized, closed and themed, with a FakeApp
 * that logs each step and can fail it by name. Showing the main window takes it out of the
 * skip-taskbar state, sizes it once per process, then shows, unminimizes and focuses it. The
 * record of that one sizing is a global, so the fixture resets it before each test.
 */
#include "shell/windows.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_app.h"

namespace {

using shell_test::FakeApp;

class WindowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The flag outlives a test; left true by an earlier one, it would make the first show here
        // skip sizing.
        shell::MAIN_WINDOW_INITIAL_BOUNDS_APPLIED = false;
        app.add_window("main");
        // A known size, so that a test can tell an untouched window from a resized one.
        app.windows["main"].width = 1100;
        app.windows["main"].height = 760;
    }
    FakeApp app;
};

// The match is exact and case-sensitive over the whole argument, so a suffix, a prefix or capitals
// make it an ordinary argument.
TEST_F(WindowsTest, LoginItemMarkerMustBeAWholeArgument) {
    struct Case {
        std::vector<std::string> args;
        bool login;
    };
    const Case cases[] = {
        {{"/usr/bin/tolvane"}, false},
        {{"/usr/bin/tolvane", "--tolvane-login-item"}, true},
        {{"/usr/bin/tolvane", "--automation", "--tolvane-login-item"}, true},
        {{"--tolvane-login-item"}, true},  // the program path counts too
        {{"/usr/bin/tolvane", "--tolvane-login-item=1"}, false},
        {{"/usr/bin/tolvane", "x--tolvane-login-item"}, false},
        {{"/usr/bin/tolvane", "--TOLVANE-LOGIN-ITEM"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::has_login_item_argument(c.args), c.login)
            << testing::PrintToString(c.args);
    }
}

TEST_F(WindowsTest, FirstShowSizesAndCentresOnceThenOnlyShows) {
    app.monitor = framework::Monitor{0, 0, 2560, 1440, 2.0};
    ASSERT_TRUE(shell::show_main_window(app).ok());
    EXPECT_EQ(app.calls, (std::vector<std::string>{"skip_taskbar main", "size main", "move main",
                                                   "show main", "unminimize main", "focus main"}));
    // 0.94 of the monitor, rounded: 2406.4 gives 2406 and 1353.6 gives 1354. The corner centres
    // the unrounded size: (2560 - 2406.4) / 2 = 76.8 gives 77, and (1440 - 1353.6) / 2 = 43.2
    // gives 43. The scale of 2.0 does not enter into it.
    EXPECT_EQ(app.windows["main"].width, 2406);
    EXPECT_EQ(app.windows["main"].height, 1354);
    EXPECT_EQ(app.windows["main"].x, 77);
    EXPECT_EQ(app.windows["main"].y, 43);
    EXPECT_FALSE(app.windows["main"].skip_taskbar);

    app.calls.clear();
    ASSERT_TRUE(shell::show_main_window(app).ok());
    // No size or move this time, so a size the user has chosen since then is kept.
    EXPECT_EQ(app.calls, (std::vector<std::string>{"skip_taskbar main", "show main",
                                                   "unminimize main", "focus main"}));
}

// The first show uses up the one chance to size, even when a height of 0 makes sizing impossible.
// A usable monitor on the second show comes too late, and the width stays 1100.
TEST_F(WindowsTest, MonitorWithoutHeightLeavesTheSizeForGood) {
    app.monitor = framework::Monitor{0, 0, 1280, 0, 1.0};
    ASSERT_TRUE(shell::show_main_window(app).ok());
    app.monitor = framework::Monitor{0, 0, 1280, 800, 1.0};
    ASSERT_TRUE(shell::show_main_window(app).ok());
    EXPECT_EQ(std::count(app.calls.begin(), app.calls.end(), "size main"), 0);
    EXPECT_EQ(app.windows["main"].width, 1100);
}

TEST_F(WindowsTest, SizingFailuresDoNotStopShowing) {
    app.failing["size"] = "no";
    app.failing["move"] = "no";
    // Sizing is a nicety: its errors are dropped, whereas those of show, unminimize and focus
    // reach the caller.
    EXPECT_TRUE(shell::show_main_window(app).ok());
    EXPECT_TRUE(app.windows["main"].visible);
}

TEST_F(WindowsTest, MainWindowFailures) {
    struct Case {
        std::string failing;
        std::string message;
    };
    const Case cases[] = {
        {"show", "Could not show main window: broken"},
        {"unminimize", "Could not unminimize main window: broken"},
        {"focus", "Could not focus main window: broken"},
    };
    for (const auto& c : cases) {
        // Replaces the whole map, so each row fails one step and the steps before it succeed.
        app.failing = {{c.failing, "broken"}};
        auto shown = shell::show_main_window(app);
        ASSERT_FALSE(shown.ok());
        EXPECT_EQ(shown.error(), c.message);
    }
    app.windows.clear();
    // With no failure left to inject, the error below can come only from the missing window.
    app.failing.clear();
    EXPECT_EQ(shell::show_main_window(app).error(), "Main Tolvane window was not found.");
}

TEST_F(WindowsTest, SettingsWindowIsCreatedOnceAndAfresh) {
    app.args.push_back("--tolvane-login-item");
    app.windows["main"].skip_taskbar = true;  // menu-bar-only mode
    ASSERT_TRUE(shell::open_preferences_window(app).ok());
    ASSERT_TRUE(shell::open_preferences_window(app).ok());
    // The second open finds the label in use and reuses that window.
    EXPECT_EQ(std::count(app.calls.begin(), app.calls.end(), "create preferences"), 1);
    EXPECT_FALSE(app.windows["main"].skip_taskbar);  // regular from now on

    // Refers into the map entry that the erase below destroys, so it must not be read after that.
    const auto& options = app.windows["preferences"].options;
    EXPECT_EQ(options.url, "index.html?mode=preferences");
    EXPECT_EQ(options.title, "Settings");
    EXPECT_EQ(options.width, 620);
    EXPECT_EQ(options.height, 680);
    EXPECT_EQ(options.min_width, 520);
    EXPECT_EQ(options.min_height, 560);
    EXPECT_TRUE(options.resizable);
    EXPECT_FALSE(options.visible);
    EXPECT_EQ(options.transient_for, "main");

    app.windows.erase("preferences");  // closed by the user
    ASSERT_TRUE(shell::open_preferences_window(app).ok());
    // The log was not cleared, so 2 is the first creation plus this one.
    EXPECT_EQ(std::count(app.calls.begin(), app.calls.end(), "create preferences"), 2);
    EXPECT_EQ(app.windows["preferences"].width, 620);

    app.failing["create"] = "no display";
    // Without this the existing window would be reused and the failing create would not be
    // reached.
    app.windows.erase("preferences");
    EXPECT_EQ(shell::open_preferences_window(app).error(),
              "Could not create Settings window: no display");
}

// The login marker alone does not keep the main window hidden; without a host there would be no
// other way to reach the app.
TEST_F(WindowsTest, LoginItemLaunchWithoutAHostShowsTheMainWindow) {
    app.args.push_back("--tolvane-login-item");
    ASSERT_TRUE(shell::apply_launch_mode(app).ok());
    EXPECT_TRUE(app.windows["main"].visible);
}

TEST_F(WindowsTest, ClosingWithoutAHostQuitsAndTheMenubarOnlyHides) {
    app.add_window("menubar", true);
    app.add_window("preferences", true);
    // True means that the request was dealt with here, by hiding or by quitting; false, as for
    // preferences, leaves the close to the caller.
    EXPECT_TRUE(shell::handle_window_close_request(app, "menubar"));
    EXPECT_FALSE(app.windows["menubar"].visible);
    EXPECT_FALSE(shell::handle_window_close_request(app, "preferences"));
    // Still the value from before any exit, so closing preferences did not quit.
    EXPECT_EQ(app.exit_code, -1);
    EXPECT_TRUE(shell::handle_window_close_request(app, "main"));
    EXPECT_EQ(app.exit_code, 0);
}

TEST_F(WindowsTest, ThemeModesReachTheNativeSurfacesAndOthersAreRefused) {
    struct Case {
        std::string mode;
        std::string call;  // empty: refused
    };
    const Case cases[] = {
        {"system", "theme desktop"},
        {"light", "theme light"},
        {"dark", "theme dark"},
        {"Dark", ""},
        {"sepia", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        app.calls.clear();
        auto status = shell::set_app_theme(app, c.mode);
        if (c.call.empty()) {
            // The mode is echoed as given, so an empty one leaves the message ending after the
            // colon and space.
            EXPECT_EQ(status.error(), "Unknown theme: " + c.mode);
            EXPECT_TRUE(app.calls.empty()) << c.mode;
        } else {
            EXPECT_TRUE(status.ok()) << c.mode;
            EXPECT_EQ(app.calls, std::vector<std::string>{c.call});
        }
    }
}

}  // namespace
