/*
 * Runs the app plugin inside a test host, calling its commands by name and comparing the text of
 * each answer. A success comes back as JSON text, so a string keeps its quotes, while a failure
 * starts with error:. The listener commands also leave records in the fake host, which show the
 * calls that got through to the event system.
 */
#include "plugins/app/app_plugin.h"
#include "tests/unit/plugin_test_host.h"

#include <gtest/gtest.h>

namespace quorvel::plugins {
namespace {

using nlohmann::json;
using test::PluginUnderTest;

TEST(AppPlugin, AnswersTheApplicationsIdentity)
{
    // The rows differ in the bundle type alone: a known one is answered as a JSON string and an
    // absent one as null, not as an error.
    struct Case {
        std::optional<std::string> bundleType;
        std::string expected;
    } const cases[] = { { "deb", "\"deb\"" }, { std::nullopt, "null" } };
    for (auto const& c : cases) {
        app::AppPlugin plugin({ "Quorvel", "0.1.0", "com.tamberlinlabs.quorvel.desktop", "0.1.0", c.bundleType });
        PluginUnderTest app(plugin);
        EXPECT_EQ(app.invoke("name"), "\"Quorvel\"");
        EXPECT_EQ(app.invoke("version"), "\"0.1.0\"");
        EXPECT_EQ(app.invoke("identifier"), "\"com.tamberlinlabs.quorvel.desktop\"");
        EXPECT_EQ(app.invoke("shell_version"), "\"0.1.0\"");
        EXPECT_EQ(app.invoke("bundle_type"), c.expected);
        // Arguments are ignored where none are read.
        EXPECT_EQ(app.invoke("name", json { { "x", 1 } }), "\"Quorvel\"");
    }
    // This build's values: from the package information and the configuration.
    auto const built = app::AppInfo::ofThisBuild();
    EXPECT_EQ(built.name, "Quorvel");
    EXPECT_EQ(built.version, "0.1.0");
    EXPECT_EQ(built.identifier, "com.tamberlinlabs.quorvel.desktop");
    EXPECT_EQ(built.shellVersion, "0.1.0");
    // The test runs from the build tree, not from the Debian package.
    EXPECT_EQ(built.bundleType, std::nullopt);
}

TEST(AppPlugin, RecordsApplicationListenersThroughTheEventSystem)
{
    app::AppPlugin plugin(app::AppInfo {});
    PluginUnderTest app(plugin);
    auto& host = app.fakeHost;
    bridge::EventTarget const application { bridge::EventTarget::Kind::App, {} };
    std::string const invalidName = "error: invalid args `event` for command `register_listener`: "
                                    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
    // The order of the rows matters, because the answers 7, 8 and 9 count up with the accepted
    // calls. An empty name and letters outside ASCII are accepted, while a space, a tab or a quote
    // is not. The handler 4294967295 is 2^32 - 1, the largest that fits a u32, and -1 falls below
    // the range.
    struct Case {
        json body;
        std::string answer;
    } const cases[] = {
        { { { "event", "back-button" }, { "handler", 41 } }, "7" },
        { { { "event", "ünïcode/päth:x_1" }, { "handler", 42 } }, "8" },
        { { { "event", "" }, { "handler", 4294967295u } }, "9" },
        { { { "event", "a b" }, { "handler", 1 } }, invalidName },
        { { { "event", "x'); alert(1); ('" }, { "handler", 1 } }, invalidName },
        { { { "event", "tab\there" }, { "handler", 1 } }, invalidName },
        { { { "event", 5 }, { "handler", 1 } }, "error: invalid args `event` for command `register_listener`: invalid type: integer `5`, expected a string" },
        { { { "event", "x" } }, "error: invalid args `handler` for command `register_listener`: command register_listener missing required key handler" },
        { { { "event", "x" }, { "handler", -1 } }, "error: invalid args `handler` for command `register_listener`: invalid value: integer `-1`, expected u32" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(app.invoke("register_listener", c.body), c.answer) << c.body.dump();
    using Listened = test::FakeHost::Listened;
    // Nine rows leave three records, so a refused call stops before it reaches the host. The
    // target is the application, not the window that asked.
    EXPECT_EQ(host.listened, (std::vector<Listened> {
                                 { { "main", "main" }, "back-button", application, 41 },
                                 { { "main", "main" }, "ünïcode/päth:x_1", application, 42 },
                                 { { "main", "main" }, "", application, 4294967295u },
                             }));

    EXPECT_EQ(app.invoke("remove_listener", json { { "event", "back-button" }, { "eventId", 7 } }), "null");
    EXPECT_EQ(app.invoke("remove_listener", json { { "event", "a b" }, { "eventId", 7 } }),
        "error: invalid args `event` for command `remove_listener`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    EXPECT_EQ(app.invoke("remove_listener", json { { "event", "x" } }),
        "error: invalid args `eventId` for command `remove_listener`: command remove_listener missing required key eventId");
    // Of the three removals just the valid one arrives, with the identifier 7 that the first
    // registration was given.
    EXPECT_EQ(host.unlistened, (std::vector<test::FakeHost::Unlistened> { { "main", "back-button", 7 } }));

    // Comes last because it changes the host for the calls after it. The arguments that follow are
    // valid, so the error comes from the missing events and not from a check of the input.
    host.eventsAvailable = false;
    EXPECT_EQ(app.invoke("register_listener", json { { "event", "x" }, { "handler", 1 } }), "error: page listeners are not available");
}

}
}
