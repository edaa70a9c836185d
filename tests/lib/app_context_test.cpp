/*
 * Checks the application context that build_app_context assembles, from identity and window
 * settings to icons, permission modules and the commands each window may call. The tests build a
 * fresh context and compare it with literal values, so a deliberate change to the product's
 * settings has to be repeated here. Tests that read settings from environment variables are
 * compiled only for automation builds; they set the variables, build, and unset them at once
 * because the environment belongs to the whole process. The last two tests run the build through
 * build_context_on_thread, which turns an exception into a failed result, a flag and one line on
 * stderr.
 */
#include "lib/app_context.h"

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "lib/context_thread.h"

namespace {

TEST(AppContext, IdentityWindowAndPluginSettings) {
    const std::string_view hashes[] = {"'sha256-abc='"};
    framework::Context context = lib::build_app_context({}, hashes);
    EXPECT_EQ(context.product_name, "Tolvane");
    EXPECT_EQ(context.version, "0.1.0");
    EXPECT_EQ(context.package.name, "Tolvane");
    EXPECT_EQ(context.package.authors, "Vorlan");
    EXPECT_EQ(context.package.description, "Vorlan local metadata scanner");
    EXPECT_EQ(context.package.crate_name, "vorlan-scanner");
    // Comparing the whole serialized text also catches an extra plugin or an extra key, which
    // checks on single fields would miss.
    EXPECT_EQ(context.plugins.dump(), R"({"updater":{"endpoints":[],"pubkey":""}})");
    // The hash keeps its single quotes on the way through.
    EXPECT_EQ(context.script_hashes, std::vector<std::string>{"'sha256-abc='"});

    // Fatal, because the next line indexes the first window and an empty list has none.
    ASSERT_EQ(context.windows.size(), 1u);
    const auto& main = context.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Tolvane");
    EXPECT_EQ(main.width, 1100);
    EXPECT_EQ(main.height, 760);
    EXPECT_EQ(main.min_width, 820);
    EXPECT_EQ(main.min_height, 620);
    EXPECT_FALSE(main.visible);
    EXPECT_TRUE(main.resizable);
    EXPECT_TRUE(main.decorations);
    EXPECT_FALSE(main.transparent);
    EXPECT_FALSE(main.always_on_top);
    EXPECT_FALSE(main.skip_taskbar);
    EXPECT_EQ(main.theme, framework::WindowTheme::Dark);
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened yields an empty string, so
// callers find out through their size and content checks.
std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads four bytes, most significant first: 00 00 01 02 gives 0, 0, 1 and then 1 * 256 + 2 = 258.
// The cast to unsigned char stops a byte of 0x80 or more from being sign-extended over the higher
// bits. The caller must make sure that at + 4 does not pass the end.
std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

#if TOLVANE_AUTOMATION
TEST(AppContext, AutomationBuildTakesUpdaterSettingsFromTheEnvironment) {
    // Two leading spaces, a tab between the entries and a trailing space: the list splits on
    // whitespace of either kind and yields two endpoints with no empty ones.
    setenv("TOLVANE_UPDATE_ENDPOINTS", "  http://127.0.0.1:1/a.json\thttps://x.example/b.json ", 1);
    setenv("TOLVANE_UPDATE_PUBKEY", "RWQkey", 1);
    framework::Context context = lib::build_app_context({}, {});
    // Unset before the first check so the values cannot leak into later tests. The context must
    // hold its own copies by now.
    unsetenv("TOLVANE_UPDATE_ENDPOINTS");
    unsetenv("TOLVANE_UPDATE_PUBKEY");
    EXPECT_EQ(context.plugins.dump(),
              R"({"updater":{"endpoints":["http://127.0.0.1:1/a.json","https://x.example/b.json"],)"
              R"("pubkey":"RWQkey"}})");
}

TEST(AppContext, ThePageReachesOnlyTheWorkspaceWebHostAndReleaseOrigins) {
    setenv("TOLVANE_WORKSPACE_URL", "http://127.0.0.1:4100", 1);
    setenv("TOLVANE_WEB_HOST_URL", "https://web.example/gateway/", 1);
    setenv("TOLVANE_UPDATE_ENDPOINTS", "http://127.0.0.1:4100/latest.json https://x.example:8443/b",
           1);
    framework::Context context = lib::build_app_context({}, {});
    unsetenv("TOLVANE_UPDATE_ENDPOINTS");
    unsetenv("TOLVANE_WEB_HOST_URL");
    unsetenv("TOLVANE_WORKSPACE_URL");
    // Each address is cut down to scheme, host and port. The web host loses its path, the first
    // update endpoint has the same origin as the workspace and is not listed twice, and the second
    // keeps its port 8443. Workspace comes first, then web host, then endpoints.
    EXPECT_EQ(context.remote_origins,
              (std::vector<std::string>{"http://127.0.0.1:4100", "https://web.example",
                                        "https://x.example:8443"}));
    // With the variables gone the list is empty, so the environment is read afresh on each build.
    EXPECT_TRUE(lib::build_app_context({}, {}).remote_origins.empty());
}
#endif

TEST(AppContext, WindowIconIsTheRenderedDrawing) {
    framework::Context context = lib::build_app_context({}, {});
    // Naming the type makes the loader refuse data in any other image format.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(
        loader, reinterpret_cast<const guchar*>(context.window_icon_png.data()),
        context.window_icon_png.size(), nullptr));
    // Closing ends the decoding and reports a truncated image, so it has to succeed before the
    // pixbuf is read.
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(icon), 512);
    EXPECT_EQ(gdk_pixbuf_get_height(icon), 512);
    // The loader owns the pixbuf, so it is released only after the size checks.
    g_object_unref(loader);

    // The same drawing in the forms the other desktops take.
    const std::filesystem::path icons = TOLVANE_ICONS_DIR;
    EXPECT_EQ(read_bytes(icons / "icon.png"), context.window_icon_png);
    const std::string ico = read_bytes(icons / "icon.ico");
    // The ICO header is six bytes, and the checks below read inside it.
    ASSERT_GE(ico.size(), 6u);
    // The explicit length is needed because the literal begins with a zero byte and would
    // otherwise become an empty string.
    EXPECT_EQ(ico.substr(0, 4), std::string("\0\0\1\0", 4));
    // Low byte of the little-endian image count, so the file holds six sizes.
    EXPECT_EQ(static_cast<unsigned char>(ico[4]), 6);
    const std::string icns = read_bytes(icons / "icon.icns");
    // Eight bytes of file header and eight of the first entry's header; the image data starts at
    // offset 16.
    ASSERT_GE(icns.size(), 16u);
    EXPECT_EQ(icns.substr(0, 4), "icns");
    // The length stored in an ICNS header counts the whole file, the header included, so a
    // truncated file fails here.
    EXPECT_EQ(big_endian(icns, 4), icns.size());
    EXPECT_EQ(icns.substr(8, 4), "ic11");
    EXPECT_EQ(icns.substr(16, 4), "\x89PNG");
}

TEST(AppContext, FourteenPermissionModules) {
    framework::Context context = lib::build_app_context({}, {});
    std::vector<std::string> modules;
    for (const auto& manifest : context.permissions) modules.push_back(manifest.module);
    // The vectors are compared element by element, so the order of the modules matters as well as
    // their names.
    EXPECT_EQ(modules, (std::vector<std::string>{
                           "core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                           "core:resources", "core:tray", "core:webview", "core:window",
                           "autostart", "notification", "process", "updater"}));
}

TEST(AppContext, CapabilitiesGrantExactlyWhatTheInterfaceNeeds) {
    framework::Context context = lib::build_app_context({}, {});
    struct Case {
        const char* window;
        const char* command;
        bool allowed;
    };
    // Grants go by window and single command, not by plugin: main may call download_and_install
    // but not download, and restart but not exit. The menubar window shares only the two event
    // commands, and preferences is refused even those.
    const Case cases[] = {
        {"main", "plugin:event|listen", true},
        {"menubar", "plugin:event|listen", true},
        {"preferences", "plugin:event|listen", false},
        {"main", "plugin:event|unlisten", true},
        {"menubar", "plugin:event|unlisten", true},
        {"preferences", "plugin:event|unlisten", false},
        {"main", "plugin:updater|check", true},
        {"main", "plugin:updater|download_and_install", true},
        {"main", "plugin:process|restart", true},
        {"menubar", "plugin:updater|check", false},
        {"menubar", "plugin:process|restart", false},
        {"main", "plugin:updater|download", false},
        {"main", "plugin:process|exit", false},
        {"main", "plugin:event|emit", false},
        {"main", "plugin:window|show", false},
        {"main", "plugin:webview|create_webview", false},
        {"main", "plugin:notification|notify", false},
        {"main", "plugin:autostart|enable", false},
        {"main", "plugin:path|resolve_directory", false},
        {"main", "plugin:tray|new", false},
        {"main", "plugin:menu|new", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(framework::command_allowed(context, c.window, c.command), c.allowed)
            << c.window << " " << c.command;
    }
}

TEST(SemanticVersion, Table) {
    struct Case {
        const char* text;
        bool valid;
    };
    // The refused rows cover a missing or a fourth number, a leading zero, a prefix letter, and a
    // hyphen with no pre-release identifier after it.
    const Case cases[] = {{"0.1.0", true}, {"1.2.3-beta.1", true}, {"1.2.3+build.5", true},
                          {"1.2", false},  {"01.2.3", false},      {"1.2.3.4", false},
                          {"", false},     {"v1.2.3", false},      {"1.2.3-", false}};
    for (const auto& c : cases) EXPECT_EQ(lib::is_semantic_version(c.text), c.valid) << c.text;
}

TEST(ContextThread, BuildsOnALargeStackAndReportsAPanic) {
    // Starts as true so that the successful build has to clear it.
    bool panicked = true;
    auto built = lib::build_context_on_thread(
        [] {
            // Fails without the 8 MiB stack (the default thread stack is smaller).
            volatile char big[6 * 1024 * 1024];
            // Writing both ends touches the full 6 MiB span, and volatile keeps the compiler from
            // dropping the array.
            big[0] = 1;
            big[sizeof big - 1] = big[0];
            return lib::build_app_context({}, {});
        },
        panicked);
    ASSERT_TRUE(built.ok()) << built.error();
    EXPECT_FALSE(panicked);
    EXPECT_EQ(built->product_name, "Tolvane");
}

TEST(ContextThread, APanicOfAnyKindLeavesOneLine) {
    struct Case {
        const char* name;
        std::function<framework::Context()> build;
        const char* line;
    };
    // Only a standard exception carries a message to print; an integer or a text pointer leaves
    // the bare line. The lambdas spell out their return type because one that only throws would be
    // deduced as void and would not fit the build member.
    const Case cases[] = {
        {"standard exception",
         []() -> framework::Context { throw std::runtime_error("bad constant"); },
         "generated context creation panicked: bad constant\n"},
        {"integer", []() -> framework::Context { throw 7; },
         "generated context creation panicked\n"},
        {"text", []() -> framework::Context { throw "bad"; },
         "generated context creation panicked\n"},
    };
    for (const Case& c : cases) {
        bool panicked = false;
        // Capture has to start before the build and end before the other checks. Comparing the
        // complete text proves that nothing else was printed.
        testing::internal::CaptureStderr();
        auto failed = lib::build_context_on_thread(c.build, panicked);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.name;
        EXPECT_FALSE(failed.ok()) << c.name;
        EXPECT_TRUE(panicked) << c.name;
    }
}

}  // namespace
