/*
 * Checks that a notification body is escaped when the server's capabilities include "body-markup"
 * and is passed on unchanged otherwise. Escaping for a plain-text server would show the user
 * entities such as &amp; in place of the characters.
 */
#include "framework/notifications.h"

#include <gtest/gtest.h>

namespace {

TEST(NotificationsTest, BodyIsEscapedOnlyForAMarkupServer) {
    struct Case {
        std::string body;
        std::vector<std::string> caps;
        std::string sent;
    };
    const Case cases[] = {
        {"3 <b>previews</b> & more", {"body", "actions"}, "3 <b>previews</b> & more"},
        {"3 <b>previews</b> & more",
         {"body", "body-markup"},
         "3 &lt;b&gt;previews&lt;/b&gt; &amp; more"},
        {"it's \"done\"", {"body-markup"}, "it&apos;s &quot;done&quot;"},
        {"", {"body-markup"}, ""},
        {"plain", {}, "plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(framework::notification_body_for_server(c.body, c.caps), c.sent) << c.body;
    }
}

}  // namespace
