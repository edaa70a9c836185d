/*
 * Checks the quoting of one argument for a desktop entry's Exec line and the splitting of such a
 * line back into arguments. The quoting cases are also run through the splitter, so the two
 * functions have to stay inverse to each other: a change to one escape rule needs the matching
 * change in the other.
 */
#include "framework/autostart.h"

#include <gtest/gtest.h>

namespace {

// A space, tab or shell character puts the whole argument in quotes, and inside them a double
// quote, backtick, dollar sign or backslash also gets a backslash. A percent sign is doubled with
// or without quotes, but does not itself cause quoting. The empty argument becomes a pair of
// quotes, as it would otherwise vanish from the line.
TEST(AutostartTest, ExecQuoting) {
    struct Case {
        std::string argument;
        std::string quoted;
    };
    const Case cases[] = {
        {"/usr/bin/tolvane", "/usr/bin/tolvane"},
        {"--tolvane-login-item", "--tolvane-login-item"},
        {"/opt/My Apps/tolvane", "\"/opt/My Apps/tolvane\""},
        {"/opt/a\"b", "\"/opt/a\\\"b\""},
        {"/opt/a`b", "\"/opt/a\\`b\""},
        {"/opt/$HOME", "\"/opt/\\$HOME\""},
        {"/opt/a\\b", "\"/opt/a\\\\b\""},
        {"/opt/it's", "\"/opt/it's\""},
        {"/opt/a;b&c|d", "\"/opt/a;b&c|d\""},
        {"/opt/*?#~<>()", "\"/opt/*?#~<>()\""},
        {"/opt/tab\there", "\"/opt/tab\there\""},
        {"/opt/100%", "/opt/100%%"},
        {"/opt/100% sure", "\"/opt/100%% sure\""},
        {"/opt/%f", "/opt/%%f"},
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(framework::desktop_exec_quote(c.argument), c.quoted);
        // The second argument shows that the quoted text ends where it should and does not swallow
        // what follows.
        auto split = framework::desktop_exec_split(c.quoted + " --tolvane-login-item");
        ASSERT_TRUE(split.ok());
        EXPECT_EQ(split.value(), (std::vector<std::string>{c.argument, "--tolvane-login-item"}));
    }
}

// Runs of spaces and tabs separate arguments, and those at either end add no empty ones. A closing
// quote does not end an argument: "c d" directly followed by e gives the single argument c de.
TEST(AutostartTest, ExecSplitting) {
    EXPECT_EQ(framework::desktop_exec_split("  a   b\t\"c d\"e ").value(),
              (std::vector<std::string>{"a", "b", "c de"}));
    EXPECT_FALSE(framework::desktop_exec_split("\"/opt/unterminated").ok());
}

}  // namespace
