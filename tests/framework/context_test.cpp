/*
 * Checks which commands a window may invoke and how the page's content security policy is put
 * together from a Context. The permission tests share one table of permissions and capabilities,
 * while the policy test fills its own Context step by step. Command names of the form
 * plugin:module|command are first mapped to a module, and that module's permissions count for a
 * window once a capability grants them.
 */
#include "framework/context.h"

#include <gtest/gtest.h>

namespace {

// A grant is written as the module, a colon and the permission's name, so
// "core:event:allow-listen" refers to the "allow-listen" entry of "core:event". The core:window
// permission is defined but left out of both capabilities, which lets a test tell a known
// permission from a granted one.
framework::Context context_with_grants() {
    framework::Context context;
    context.permissions = {
        {"core:event", {{"allow-listen", {"listen"}, {}}, {"allow-unlisten", {"unlisten"}, {}}}},
        {"core:window", {{"allow-show", {"show"}, {}}}},
        {"updater", {{"allow-check", {"check"}, {}}}},
    };
    context.capabilities = {
        {"events", {"main", "menubar"}, {"core:event:allow-listen", "core:event:allow-unlisten"}},
        {"updates", {"main"}, {"updater:allow-check"}},
    };
    return context;
}

// Being allowed takes a permission that lists the command and a capability that names both the
// window and that permission. For example, "updates" covers main alone, so menubar is refused
// plugin:updater|check. The last four cases are malformed names, with an empty command, an empty
// module, no bar or no prefix, and are refused rather than matched loosely.
TEST(CommandAllowed, GrantsByWindow) {
    const framework::Context context = context_with_grants();
    struct Case {
        const char* window;
        const char* command;
        bool allowed;
    };
    const Case cases[] = {
        {"main", "plugin:event|listen", true},
        {"menubar", "plugin:event|listen", true},
        {"preferences", "plugin:event|listen", false},
        {"main", "plugin:event|unlisten", true},
        {"main", "plugin:window|show", false},  // in the table, granted to nobody
        {"main", "plugin:updater|check", true},
        {"menubar", "plugin:updater|check", false},
        {"main", "plugin:updater|install", false},
        {"main", "plugin:event|emit", false},
        {"main", "plugin:event|", false},
        {"main", "plugin:|listen", false},
        {"main", "plugin:eventlisten", false},
        {"main", "event|listen", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(framework::command_allowed(context, c.window, c.command), c.allowed)
            << c.window << " " << c.command;
    }
}

// The event and window modules gain a "core:" prefix to match their keys in the permission table,
// while updater keeps its plain name. A command without the plugin form has no module and gives an
// empty string.
TEST(CommandModule, CoreModulesAndPlugins) {
    EXPECT_EQ(framework::command_module("plugin:event|listen"), "core:event");
    EXPECT_EQ(framework::command_module("plugin:window|show"), "core:window");
    EXPECT_EQ(framework::command_module("plugin:updater|check"), "updater");
    EXPECT_EQ(framework::command_module("start_scan"), "");
}

TEST(NotAllowedMessage, NamesTheCommand) {
    EXPECT_EQ(framework::not_allowed_message("plugin:event|listen"),
              "Command plugin:event|listen not allowed by ACL");
}

TEST(ContentSecurityPolicy, AllowsOwnScriptsTheStartupHashAndTheSignInCheckOnly) {
    framework::Context context;
    context.script_hashes = {"'sha256-abc='"};
    EXPECT_EQ(framework::content_security_policy(context),
              "script-src 'self' 'sha256-abc=' https://challenges.cloudflare.com; "
              "connect-src 'self'; img-src 'self' data: blob:; "
              "object-src 'none'; base-uri 'none'; "
              "frame-ancestors 'none'");
    // Remote origins are added to connect-src and img-src in the order given. script-src stays as
    // it was, so a remote origin can supply data and pictures but not scripts.
    context.remote_origins = {"https://workspace.example", "http://127.0.0.1:4100"};
    EXPECT_EQ(framework::content_security_policy(context),
              "script-src 'self' 'sha256-abc=' https://challenges.cloudflare.com; "
              "connect-src 'self' https://workspace.example http://127.0.0.1:4100; "
              "img-src 'self' data: blob: https://workspace.example http://127.0.0.1:4100; "
              "object-src 'none'; base-uri 'none'; "
              "frame-ancestors 'none'");
}

}  // namespace
