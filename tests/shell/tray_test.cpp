/*
 * Checks the tray's three links to the rest of the shell: sync state sent to a status item, clicks
 * that toggle the menu bar window, and the glyph converted for the status item.
 */
#include "shell/tray.h"

#include <gtest/gtest.h>

#include "fake_app.h"
#include "platform/status_item.h"

namespace {

using shell_test::FakeApp;

TEST(TrayTest, SyncStateWithoutTheItemSucceeds) {
    FakeApp app;
    // Guards the premise: with an item present, the call below would take another path.
    ASSERT_FALSE(platform::status_item_exists(shell::TRAY_ID));
    EXPECT_TRUE(shell::set_menubar_sync_state(app, true, false).ok());
}

TEST(TrayTest, OnlyALeftClickReleasedTogglesTheMenubarWindow) {
    FakeApp app;
    app.add_window("menubar");
    shell::handle_tray_icon_event(app, {shell::TrayIconEvent::Kind::Other, 300, 10});
    EXPECT_FALSE(app.windows["menubar"].visible);
    shell::handle_tray_icon_event(app, {shell::TrayIconEvent::Kind::LeftClickReleased, 300, 10});
    EXPECT_TRUE(app.windows["menubar"].visible);
    // 300 - 210 = 90 across, and 10 + 8 = 18 down.
    EXPECT_EQ(app.windows["menubar"].x, 90);
    EXPECT_EQ(app.windows["menubar"].y, 18);
}

TEST(TrayTest, IconIsTheGlyphInArgbNetworkOrder) {
    auto icon = shell::tray_status_icon(true, false);
    ASSERT_EQ(icon.width, 22);
    ASSERT_EQ(icon.height, 22);
    auto argb = platform::argb32_network_order(icon.rgba);
    ASSERT_EQ(argb.size(), 22u * 22u * 4u);
    std::size_t bottom = (18 * 22 + 10) * 4;  // fully covered
    EXPECT_EQ(
        (std::vector<int>{argb[bottom], argb[bottom + 1], argb[bottom + 2], argb[bottom + 3]}),
        (std::vector<int>{255, 255, 255, 255}));
    // The white pixel above reads the same in any channel order; this one differs only in alpha,
    // so 15 must come first.
    std::size_t light_rim = (13 * 22 + 8) * 4;  // alpha 15, white
    EXPECT_EQ((std::vector<int>{argb[light_rim], argb[light_rim + 1], argb[light_rim + 2],
                                argb[light_rim + 3]}),
              (std::vector<int>{15, 255, 255, 255}));
}

}  // namespace
