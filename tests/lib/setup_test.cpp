/*
 * Checks the order of the application's setup steps and which failures stop it. A Recorder
 * supplies a full set of fake steps that write their names to one list and fail on request;
 * run_setup_steps runs them against a fake application, and the test compares the list, the
 * returned status and what was written to stderr. One test walks through a normal launch, the
 * other through a launch as a login item. A new Recorder is made for each case because its list
 * only grows.
 */
#include "lib/setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_app.h"

namespace {

using testing_support::FakeApp;

// Steps that record their names and fail where told.
struct Recorder {
    std::vector<std::string> ran;
    // Left empty, it matches no step, since all the names used are non-empty, and so every step
    // succeeds.
    std::string failing;
    bool login_item = false;

    // The name is recorded before the failure is decided, so a failing step appears in the list as
    // its last or middle entry. The name is copied into the function, but the recorder is held by
    // pointer and must outlive the steps.
    std::function<util::Status(framework::App&)> step(const std::string& name) {
        return [this, name](framework::App&) -> util::Status {
            ran.push_back(name);
            if (name == failing) return util::fail(name + " failed");
            return {};
        };
    }

    // The launch-at-login and mount watcher steps return nothing, so they have no way to fail and
    // need no failure case below.
    lib::SetupSteps steps() {
        lib::SetupSteps s;
        s.install_app_menu = step("menu");
        s.build_menubar_window = step("menubar");
        s.build_tray = step("tray");
        s.configure_launch_at_login = [this](framework::App&) { ran.push_back("login-at-launch"); };
        s.is_login_item_launch = [this](framework::App&) { return login_item; };
        s.set_accessory_policy = step("accessory");
        s.set_regular_policy = step("regular");
        s.hide_main_window = step("hide");
        s.show_main_window = step("show");
        s.open_catalogue = step("catalogue");
        s.start_mount_watcher = [this](framework::App&) { ran.push_back("watcher"); };
        return s;
    }
};

TEST(SetupApplication, StepOrderWithAFailureAtEachStep) {
    const std::vector<std::string> regular = {"menu",    "menubar", "tray",      "login-at-launch",
                                              "regular", "show",    "catalogue", "watcher"};
    struct Case {
        std::string failing;
        bool fatal;
        std::vector<std::string> ran;
    };
    // For a fatal failure the expected list ends with the failing step: with "tray" failing, three
    // names are recorded and nothing after them runs. A failing "regular" keeps all eight.
    const std::vector<Case> cases = {
        {"", false, regular},
        {"menu", true, {"menu"}},
        {"menubar", true, {"menu", "menubar"}},
        {"tray", true, {"menu", "menubar", "tray"}},
        {"regular", false, regular},  // only written out
        {"show", true, {"menu", "menubar", "tray", "login-at-launch", "regular", "show"}},
        {"catalogue",
         true,
         {"menu", "menubar", "tray", "login-at-launch", "regular", "show", "catalogue"}},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        recorder.failing = c.failing;
        FakeApp app;
        // The capture has to be open before the steps run and be collected in the same pass, as
        // googletest allows one stderr capture at a time.
        testing::internal::CaptureStderr();
        util::Status status = lib::run_setup_steps(app, recorder.steps());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status.ok(), !c.fatal) << c.failing;
        if (c.fatal) {
            EXPECT_EQ(status.error(), c.failing + " failed");
        }
        EXPECT_EQ(recorder.ran, c.ran) << c.failing;
        if (c.failing == "regular") {
            EXPECT_EQ(err, "Could not set Tolvane app activation policy: regular failed\n");
        } else {
            EXPECT_EQ(err, "") << c.failing;
        }
    }
}

// A login item launch takes "accessory" and "hide" where a normal one takes "regular" and "show".
// All eight steps run in each of the three cases, so neither failure ends the setup.
TEST(SetupApplication, LoginItemLaunchHidesMainAndGoesOnAfterPolicyAndHideFailures) {
    for (std::string failing : {"", "accessory", "hide"}) {
        Recorder recorder;
        recorder.login_item = true;
        recorder.failing = failing;
        FakeApp app;
        testing::internal::CaptureStderr();
        util::Status status = lib::run_setup_steps(app, recorder.steps());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(status.ok()) << failing;
        EXPECT_EQ(recorder.ran,
                  (std::vector<std::string>{"menu", "menubar", "tray", "login-at-launch",
                                            "accessory", "hide", "catalogue", "watcher"}));
        // Only the policy failure leaves a message; a failed hide goes by silently, so its
        // expected text is empty, as in the case without a failure.
        EXPECT_EQ(err, failing == "accessory"
                           ? "Could not set Tolvane menu bar activation policy: accessory failed\n"
                           : "");
    }
}

}  // namespace
