/*
 * Checks that a data folder's path gives a stable D-Bus name, different for different folders.
 */
#include "framework/single_instance.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace {

TEST(InstanceBusName, OneNamePerDataFolderAndAlwaysAValidWellKnownName) {
    const std::string identifier = "com.vorlan.tolvane";
    const std::string home = framework::instance_bus_name(identifier, "/home/a/.local/share/x");
    EXPECT_EQ(home, framework::instance_bus_name(identifier, "/home/a/.local/share/x"));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(home.rfind(identifier + ".d", 0), 0u) << home;
    // Two characters for `.d` and sixteen that tell folders apart.
    EXPECT_EQ(home.size(), identifier.size() + 2 + 16);

    const std::filesystem::path others[] = {
        "/home/b/.local/share/x",  // another HOME
        "/tmp/e2e-1/home/.local/share/x",
        "/home/a/.local/share/\xd8\xa3\xd8\xb1\xd8\xb4\xd9\x8a\xd9\x81",  // not ASCII
    };
    for (const auto& other : others) {
        std::string name = framework::instance_bus_name(identifier, other);
        EXPECT_NE(name, home) << other;
        // g_dbus_is_name also accepts unique names such as `:1.5`, which a program cannot request.
        EXPECT_TRUE(g_dbus_is_name(name.c_str()) && !g_dbus_is_unique_name(name.c_str())) << name;
    }
}

}  // namespace
