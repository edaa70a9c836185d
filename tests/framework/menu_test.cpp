/*
 * Checks the conversion of accelerator text into GTK's notation and its use when a menu item is
 * built. gtk_accelerator reports bad text as an error, and own_menu_item passes that failure on.
 */
#include "framework/menu.h"

#include <gtest/gtest.h>

namespace {

// Modifiers come before the key, joined by plus signs, and the key may itself be a plus:
// "CmdOrCtrl++" gives "<Control>plus", while "CmdOrCtrl+" has no key and is refused.
TEST(MenuTest, Accelerators) {
    struct Case {
        std::string text;
        std::string gtk;  // empty: refused
    };
    const Case cases[] = {
        {"CmdOrCtrl+,", "<Control>comma"},
        {"CmdOrCtrl+O", "<Control>o"},
        {"CommandOrControl+Shift+Z", "<Control><Shift>z"},
        {"Ctrl+Alt+F5", "<Control><Alt>F5"},
        {"CmdOrCtrl++", "<Control>plus"},
        {"F11", "F11"},
        {"Hyper+O", ""},
        {"CmdOrCtrl+", ""},
        {"CmdOrCtrl+NoSuchKey", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto converted = framework::gtk_accelerator(c.text);
        if (c.gtk.empty()) {
            ASSERT_FALSE(converted.ok());
            EXPECT_EQ(converted.error(), "invalid accelerator: " + c.text);
        } else {
            ASSERT_TRUE(converted.ok()) << converted.error();
            EXPECT_EQ(converted.value(), c.gtk);
        }
    }
}

TEST(MenuTest, OwnItemWithABadAcceleratorIsAnError) {
    EXPECT_FALSE(framework::own_menu_item("desktop.x", "X", "Bogus+X", true).ok());
    // An empty accelerator here means an item without a shortcut, although gtk_accelerator refuses
    // the same empty text.
    auto item = framework::own_menu_item("desktop.x", "X", "", false);
    ASSERT_TRUE(item.ok());
    EXPECT_EQ(item->kind, framework::MenuItem::Kind::Own);
    EXPECT_FALSE(item->enabled);
    EXPECT_TRUE(item->accelerator.empty());
}

}  // namespace
