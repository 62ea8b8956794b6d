/*
 * Pins down the JavaScript text the event plugin generates for registering a listener, delivering
 * an event and setting up the internals object. Small scripts are compared character for
 * character, so a changed space or quote fails the test, while the huge one is compared piece by
 * piece and the internals script only by fragments. The scripts depend on each other: registration
 * stores a target and handlerId per event id in a window object, and the internals script reads
 * that same object to unregister. A reserved name must therefore be changed in all of them
 * together.
 */
#include "plugins/event/event_scripts.h"

#include "bridge/ipc/invoke.h"

#include <gtest/gtest.h>

#include <array>

namespace quorvel::plugins::event {

TEST(EventScripts, RegistrationIsTheExactText)
{
    // The undefined guards let the script run for every listener: a property defined with only a
    // value cannot be redefined, so a second unguarded pass would throw. The entry for id 7 is
    // configurable, so it can be removed again. 4294967295 is the largest 32-bit unsigned value
    // and must not come out as -1.
    std::string const expected = "(function () {\n"
                                 "  if (window['__internal_unstable_listeners_object_id__'] === undefined) {\n"
                                 "    Object.defineProperty(window, '__internal_unstable_listeners_object_id__', { value: Object.create(null) });\n"
                                 "  }\n"
                                 "  if (window['__internal_unstable_listeners_object_id__']['quorvel://resize'] === undefined) {\n"
                                 "    Object.defineProperty(window['__internal_unstable_listeners_object_id__'], 'quorvel://resize', { value: Object.create(null) });\n"
                                 "  }\n"
                                 "  Object.defineProperty(window['__internal_unstable_listeners_object_id__']['quorvel://resize'], '7', {\n"
                                 "    value: { target: {\"kind\":\"Window\",\"label\":\"main\"}, handlerId: 4294967295 },\n"
                                 "    configurable: true,\n"
                                 "  });\n"
                                 "})()";
    EXPECT_EQ(registrationScript("quorvel://resize", windowTarget("main"), 7, 4294967295u), expected);
}

TEST(EventScripts, RegistrationWritesTheTargetAsJson)
{
    struct Case {
        EventTarget target;
        std::string json;
    };
    // App has no label, so the member is left out rather than written empty. U+2028 and the script
    // end tag pass through as they are. U+2028 sits in its own ordinary literal because a raw
    // string would not process the escape.
    Case const cases[] = {
        { anyTarget(), R"({"kind":"Any"})" },
        { { EventTargetKind::App, "" }, R"({"kind":"App"})" },
        { { EventTargetKind::Webview, "it's \"x\"\\ \u2028</script>" }, R"({"kind":"Webview","label":"it's \"x\"\\ )" "\u2028" R"(</script>"})" },
    };
    for (auto const& [target, json] : cases) {
        auto const script = registrationScript("e", target, 0, 1);
        // The surrounding text is part of the search, so the JSON has to be the whole target value
        // and not just appear somewhere in the script.
        EXPECT_NE(script.find("value: { target: " + json + ", handlerId: 1 },"), std::string::npos) << script;
    }
}

TEST(EventScripts, DeliveryIsTheExactText)
{
    // Ids are joined in the given order with a comma and no space: 3 and 12 become [3,12].
    std::array<EventId, 2> const ids { 3, 12 };
    EXPECT_EQ(deliveryScript("quorvel://focus", "null", ids),
        "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && fn({event: 'quorvel://focus', "
        "payload: null}, [3,12]) })()");
    // An empty event name still yields a quoted '', and an object payload is inserted as an object
    // literal, not as a string.
    std::array<EventId, 1> const one { 0 };
    EXPECT_EQ(deliveryScript("", R"({"width":1330,"height":820})", one),
        "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && fn({event: '', "
        "payload: {\"width\":1330,\"height\":820}}, [0]) })()");
}

TEST(EventScripts, PayloadsReachTheScriptUnchanged)
{
    std::string const payloads[] = {
        bridge::toJsonText("line\u2028separator\u2029paragraph"),
        bridge::toJsonText("quotes ' \" and back\\slashes \\' \\\""),
        bridge::toJsonText("</script><script>alert(1)</script>"),
        // Placeholders inside a payload are text, not placeholders.
        bridge::toJsonText("@@IDS@@ @@EVENT@@ @@PAYLOAD@@ @@"),
        bridge::toJsonText(nlohmann::json { { "nested", { 1, 2.5, true, nullptr, "ü" } } }),
    };
    std::array<EventId, 1> const ids { 9 };
    for (auto const& payload : payloads) {
        auto const script = deliveryScript("e", payload, ids);
        // The payload is pasted into the expected text as is, so escaping it a second time or
        // expanding a placeholder inside it would show up as a difference.
        std::string const expected = "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && fn({event: 'e', payload: "
            + payload + "}, [9]) })()";
        EXPECT_EQ(script, expected);
    }
}

TEST(EventScripts, TenMegabytePayloadIsCarriedWhole)
{
    std::string const text(10 * 1024 * 1024, 'x');
    // The awkward characters come last, where a cut-off or an escaping step after the long run of
    // x would be noticed.
    auto const payload = bridge::toJsonText(text + "\u2028'\\\"");
    std::array<EventId, 1> const ids { 1 };
    auto const script = deliveryScript("big", payload, ids);
    std::string const head = "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && fn({event: 'big', payload: ";
    std::string const tail = "}, [1]) })()";
    // Once the sizes agree, the three comparisons below cover the script without gap or overlap.
    // The assert also stops the test before compare could be given a start position past the end.
    ASSERT_EQ(script.size(), head.size() + payload.size() + tail.size());
    EXPECT_EQ(script.compare(0, head.size(), head), 0);
    EXPECT_EQ(script.compare(head.size(), payload.size(), payload), 0);
    EXPECT_EQ(script.compare(head.size() + payload.size(), tail.size(), tail), 0);
}

TEST(EventScripts, InternalsObjectUsesTheReservedNames)
{
    auto const script = eventInternalsScript();
    // A leftover @@ would mean that a template placeholder was never filled in.
    EXPECT_EQ(script.find("@@"), std::string::npos) << script;
    EXPECT_NE(script.find("Object.defineProperty(window, '__QUORVEL_EVENT_PLUGIN_INTERNALS__', {"), std::string::npos);
    EXPECT_NE(script.find("unregisterListener: function (event, eventId) {"), std::string::npos);
    EXPECT_NE(script.find("window['__internal_unstable_listeners_object_id__']"), std::string::npos);
    // This handlerId is the member the registration script stored with the listener.
    EXPECT_NE(script.find("window['__QUORVEL__'].unregisterCallback(listener.handlerId);"), std::string::npos);
}

}
