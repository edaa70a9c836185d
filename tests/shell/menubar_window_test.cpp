/*
 * Checks the menu bar window: its fixed options, the toggle that shows or hides it, and the event
 * that hides it. FakeApp takes the place of the framework, logging steps in calls, holding window
 * state in windows and failing the steps named in failing. A toggle looks at the window's
 * visibility to choose its path, so each test sets that state first.
 */
#include "shell/menubar_window.h"

#include <gtest/gtest.h>

#include "fake_app.h"

namespace {

using shell_test::FakeApp;

TEST(MenubarWindowTest, Options) {
    auto options = shell::menubar_window_options();
    EXPECT_EQ(options.label, "menubar");
    EXPECT_EQ(options.url, "index.html?mode=menubar");
    EXPECT_EQ(options.title, "Tolvane");
    EXPECT_EQ(options.width, 420);
    EXPECT_EQ(options.height, 360);
    EXPECT_EQ(options.min_width, 420);
    EXPECT_EQ(options.min_height, 360);
    EXPECT_FALSE(options.resizable);
    // Built hidden, so that the first toggle can move it into place before it is seen.
    EXPECT_FALSE(options.visible);
    EXPECT_TRUE(options.transparent);
    EXPECT_FALSE(options.decorations);
    EXPECT_TRUE(options.always_on_top);
}

TEST(MenubarWindowTest, ClickShowsUnderItThenHides) {
    FakeApp app;
    ASSERT_TRUE(shell::build_menubar_window(app).ok());
    // Drops what building the window logged; the comparison below is exact and covers the toggle
    // alone.
    app.calls.clear();
    ASSERT_TRUE(shell::toggle_menubar_window(app, 1000.5, 12.5).ok());
    EXPECT_EQ(app.calls, (std::vector<std::string>{"move menubar", "show menubar", "focus menubar",
                                                   "emit menubar-opened null"}));
    // Half of the 420 width is taken off the click: 1000.5 - 210 = 790.5, and halves round away
    // from zero to 791. The top is 8 below the click: 12.5 + 8 = 20.5 gives 21.
    EXPECT_EQ(app.windows["menubar"].x, 791);
    EXPECT_EQ(app.windows["menubar"].y, 21);

    app.calls.clear();
    ASSERT_TRUE(shell::toggle_menubar_window(app, 1000.5, 12.5).ok());
    EXPECT_EQ(app.calls, (std::vector<std::string>{"hide menubar"}));
    EXPECT_FALSE(app.windows["menubar"].visible);
}

TEST(MenubarWindowTest, StepFailuresStopTheToggle) {
    struct Case {
        std::string failing;
        // The starting state picks the path: a hidden window goes through move, show and focus, a
        // visible one through hide.
        bool visible;
        std::string message;
    };
    const Case cases[] = {
        {"move", false, "Could not position menu bar window: e"},
        {"show", false, "Could not show menu bar window: e"},
        {"focus", false, "Could not focus menu bar window: e"},
        {"hide", true, "Could not hide menu bar window: e"},
    };
    for (const auto& c : cases) {
        FakeApp app;
        app.add_window("menubar", c.visible);
        app.failing[c.failing] = "e";
        auto toggled = shell::toggle_menubar_window(app, 500, 10);
        ASSERT_FALSE(toggled.ok());
        EXPECT_EQ(toggled.error(), c.message);
        // The event is the last step of showing, so a failure in an earlier step must keep it from
        // being sent.
        for (const auto& call : app.calls) EXPECT_NE(call, "emit menubar-opened null");
    }
}

TEST(MenubarWindowTest, MissingWindowIsNoError) {
    FakeApp app;
    EXPECT_TRUE(shell::toggle_menubar_window(app, 10, 10).ok());
    EXPECT_TRUE(shell::hide_menubar_window(app).ok());
    // Both functions return before asking for any window step.
    EXPECT_TRUE(app.calls.empty());
}

TEST(MenubarWindowTest, HideIsRepeatableAndReportsFailure) {
    FakeApp app;
    app.add_window("menubar");
    // The window starts hidden, so even the first hide has nothing to change and still succeeds.
    EXPECT_TRUE(shell::hide_menubar_window(app).ok());
    EXPECT_TRUE(shell::hide_menubar_window(app).ok());
    app.failing["hide"] = "gone";
    EXPECT_EQ(shell::hide_menubar_window(app).error(), "Could not hide menu bar window: gone");
}

TEST(MenubarWindowTest, OnlyTheMenubarHidesOnFocusLoss) {
    using Kind = framework::WindowEventKind;
    FakeApp app;
    app.add_window("menubar", true);
    app.add_window("main", true);
    // None of these three may hide anything: wrong window, wrong direction of focus, and a close
    // request.
    shell::handle_window_event(app, "main", Kind::FocusLost);
    shell::handle_window_event(app, "menubar", Kind::FocusGained);
    shell::handle_window_event(app, "menubar", Kind::CloseRequested);
    EXPECT_TRUE(app.windows["menubar"].visible);
    EXPECT_TRUE(app.windows["main"].visible);
    shell::handle_window_event(app, "menubar", Kind::FocusLost);
    EXPECT_FALSE(app.windows["menubar"].visible);
}

}  // namespace
