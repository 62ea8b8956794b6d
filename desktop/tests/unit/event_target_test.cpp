/*
 * Checks how event targets are read from JSON and written back, which malformed ones are refused
 * and with what message, and which listeners an emission reaches. The reading tests go from JSON
 * text through readEventTarget to a target or an error. The audience test asks one EventAudience
 * about a listener of each kind and folds the answers into a single string, so that a table row
 * states the complete outcome.
 */
#include "plugins/event/event_target.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace quorvel::plugins::event {

namespace {

using Kind = EventTargetKind;

// The order here is the order of the names in the expected strings below, so reordering it breaks
// the audience table. A kind left out would simply not be tested.
constexpr std::array kAllKinds { Kind::Any, Kind::AnyLabel, Kind::App, Kind::Window, Kind::Webview, Kind::WebviewWindow };

// The listener kinds an audience reaches among listeners labelled "main" (or unlabelled), as
// their names joined by spaces.
std::string reachedKinds(EventAudience const& audience, std::string const& label = "main")
{
    std::string names;
    for (auto const kind : kAllKinds) {
        // Any and App are given the label too, although they don't use one. An emission to App
        // still reaches an App listener labelled "other", which shows that the label plays no part
        // there.
        if (audience.includes({ kind, label }))
            names += (names.empty() ? "" : " ") + std::string(kindName(kind));
    }
    return names;
}

}

TEST(EventTarget, ReadsEveryKindAndWritesItBack)
{
    struct Case {
        char const* json;
        EventTarget target;
    };
    // Each row is compact JSON with kind before label, because the same text is compared with the
    // dump on the way back.
    Case const cases[] = {
        { R"({"kind":"Any"})", { Kind::Any, "" } },
        { R"({"kind":"AnyLabel","label":"main"})", { Kind::AnyLabel, "main" } },
        { R"({"kind":"App"})", { Kind::App, "" } },
        { R"({"kind":"Window","label":"main"})", { Kind::Window, "main" } },
        { R"({"kind":"Webview","label":"wv"})", { Kind::Webview, "wv" } },
        { R"({"kind":"WebviewWindow","label":"a \"quoted\" label"})", { Kind::WebviewWindow, "a \"quoted\" label" } },
    };
    for (auto const& [json, target] : cases) {
        auto const read = readEventTarget(nlohmann::json::parse(json));
        // The assert leaves the test before the result is dereferenced below.
        ASSERT_TRUE(read) << json << ": " << read.error().message;
        EXPECT_EQ(*read, target) << json;
        EXPECT_EQ(toJson(target).dump(), json);
    }
}

TEST(EventTarget, ExtraMembersAreIgnoredAndUnlabelledKindsDropALabel)
{
    auto const read = readEventTarget(nlohmann::json::parse(R"({"kind":"App","label":"main","extra":[1]})"));
    ASSERT_TRUE(read);
    // The label must be emptied and not merely ignored, since equality covers it. The outer
    // parentheses keep the preprocessor from splitting the macro argument at the comma inside the
    // braces.
    EXPECT_EQ(*read, (EventTarget { Kind::App, "" }));
}

TEST(EventTarget, MalformedTargetsAreRefusedWithTheirReason)
{
    struct Case {
        char const* json;
        char const* message;
    };
    // The order of checks is visible here: the outer type first, then kind, then label, so an
    // object with only a label complains about kind. Variant names are case sensitive, which is
    // why "window" is unknown. A null label counts as a wrong type, not as a missing field.
    Case const cases[] = {
        { R"("Any")", "invalid type: string \"Any\", expected internally tagged enum EventTarget" },
        { R"(null)", "invalid type: null, expected internally tagged enum EventTarget" },
        { R"([])", "invalid type: sequence, expected internally tagged enum EventTarget" },
        { R"({})", "missing field `kind`" },
        { R"({"label":"main"})", "missing field `kind`" },
        { R"({"kind":1})", "invalid type: integer `1`, expected variant identifier" },
        { R"({"kind":"window","label":"main"})",
            "unknown variant `window`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`" },
        { R"({"kind":""})", "unknown variant ``, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`" },
        { R"({"kind":"Window"})", "missing field `label`" },
        { R"({"kind":"AnyLabel","label":null})", "invalid type: null, expected a string" },
        { R"({"kind":"Webview","label":7})", "invalid type: integer `7`, expected a string" },
    };
    for (auto const& [json, message] : cases) {
        auto const read = readEventTarget(nlohmann::json::parse(json));
        ASSERT_FALSE(read) << json;
        EXPECT_EQ(read.error().message, message) << json;
    }
}

TEST(EventTarget, ALabelIsAtMost1024BytesLong)
{
    for (auto const* kind : { "AnyLabel", "Window", "Webview", "WebviewWindow" }) {
        // Nested braces of string-keyed pairs become a JSON object. The limit is inclusive: 1024
        // bytes pass and are kept in full, 1025 are refused.
        auto const fits = readEventTarget({ { "kind", kind }, { "label", std::string(1024, 'm') } });
        ASSERT_TRUE(fits) << kind;
        EXPECT_EQ(fits->label.size(), 1024u);
        // One byte over the limit and far over it must give the same message, which doesn't repeat
        // the label.
        for (auto length : { std::size_t(1025), std::size_t(600000) }) {
            auto const refused = readEventTarget({ { "kind", kind }, { "label", std::string(length, 'm') } });
            ASSERT_FALSE(refused) << kind << " " << length;
            EXPECT_EQ(refused.error().message, "label must be at most 1024 bytes long");
        }
    }
    // Kinds without a label ignore one, however long.
    EXPECT_TRUE(readEventTarget({ { "kind", "Any" }, { "label", std::string(600000, 'm') } }));
}

TEST(EventTarget, EveryEmissionAgainstEveryListenerKind)
{
    struct Case {
        char const* emission;
        EventAudience audience;
        char const* listenerLabel;
        char const* reached;
    };
    // An Any listener is reached by each row. A target of kind AnyLabel reaches the labelled kinds
    // but not App, while one of kind Window reaches Window and AnyLabel but not WebviewWindow. A
    // window's own event differs from an emission to that window: it reaches WebviewWindow and
    // leaves out AnyLabel. The last row shows that labels are compared whole, as "othe" does not
    // reach "other".
    Case const cases[] = {
        { "emit", EventAudience::everyone(), "main", "Any AnyLabel App Window Webview WebviewWindow" },
        { "emit_to Any", EventAudience::emittedTo({ Kind::Any, "" }), "main", "Any AnyLabel App Window Webview WebviewWindow" },
        { "emit_to AnyLabel", EventAudience::emittedTo({ Kind::AnyLabel, "main" }), "main", "Any AnyLabel Window Webview WebviewWindow" },
        { "emit_to App", EventAudience::emittedTo({ Kind::App, "" }), "main", "Any App" },
        { "emit_to Window", EventAudience::emittedTo({ Kind::Window, "main" }), "main", "Any AnyLabel Window" },
        { "emit_to Webview", EventAudience::emittedTo({ Kind::Webview, "main" }), "main", "Any AnyLabel Webview" },
        { "emit_to WebviewWindow", EventAudience::emittedTo({ Kind::WebviewWindow, "main" }), "main", "Any AnyLabel WebviewWindow" },
        { "a window's own event", EventAudience::windowOf("main"), "main", "Any Window WebviewWindow" },
        // Listeners labelled otherwise: only Any (and App, which has no label) can still be reached.
        { "emit", EventAudience::everyone(), "other", "Any AnyLabel App Window Webview WebviewWindow" },
        { "emit_to AnyLabel", EventAudience::emittedTo({ Kind::AnyLabel, "main" }), "other", "Any" },
        { "emit_to App", EventAudience::emittedTo({ Kind::App, "" }), "other", "Any App" },
        { "emit_to Window", EventAudience::emittedTo({ Kind::Window, "main" }), "other", "Any" },
        { "emit_to Webview", EventAudience::emittedTo({ Kind::Webview, "main" }), "other", "Any" },
        { "emit_to WebviewWindow", EventAudience::emittedTo({ Kind::WebviewWindow, "main" }), "other", "Any" },
        { "a window's own event", EventAudience::windowOf("main"), "other", "Any" },
        { "emit_to Window with a prefix of the label", EventAudience::emittedTo({ Kind::Window, "othe" }), "other", "Any" },
    };
    // reachedKinds returns a std::string, so this compares text and not pointers.
    for (auto const& [emission, audience, listenerLabel, reached] : cases)
        EXPECT_EQ(reachedKinds(audience, listenerLabel), reached) << emission << " to listeners labelled " << listenerLabel;
}

}
