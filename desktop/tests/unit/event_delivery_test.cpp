/*
 * Checks which listeners an event reaches and which of them hold a window's close back. The tests
 * fill a ListenerTable, ask deliveries() or holdsCloseRequest() about it and compare the answer,
 * for deliveries down to the exact script text. The table and the arguments are passed in
 * directly, so no host or web view is needed.
 */
#include "plugins/event/event_delivery.h"

#include "plugins/event/event_name.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel::plugins::event {

namespace {

bridge::WebViewIdentity view(std::string const& label)
{
    return { label, label };
}

// Shared start of the expected scripts. The rows append the event object, the identifier list and
// the closing text, and the comparison is exact, so even a change in spacing fails the test.
std::string const kDispatch = "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && fn(";

}

TEST(EventDelivery, OneScriptPerReachedWebViewWithItsIdentifiersInOrder)
{
    // Identifiers count up from 0 across all web views. An audience of window main takes 0, 1 and
    // 2; 3 listens to another event and 4 targets another window, which leaves [0,2] for main and
    // [1] for second.
    ListenerTable table;
    table.listen(view("main"), "resize", anyTarget()); // 0
    table.listen(view("second"), "resize", windowTarget("main")); // 1
    table.listen(view("main"), "resize", windowTarget("main")); // 2
    table.listen(view("main"), "move", anyTarget()); // 3
    table.listen(view("third"), "resize", windowTarget("other")); // 4

    std::vector<ScriptDelivery> const expected {
        { "main", kDispatch + R"({event: 'resize', payload: {"width":800,"height":600}}, [0,2]) })())" },
        { "second", kDispatch + R"({event: 'resize', payload: {"width":800,"height":600}}, [1]) })())" },
    };
    EXPECT_EQ(deliveries(table, "resize", R"({"width":800,"height":600})", EventAudience::windowOf("main")), expected);
}

TEST(EventDelivery, AnEventNobodyListensToEvaluatesNothing)
{
    ListenerTable table;
    table.listen(view("main"), "a", windowTarget("other"));
    // Nothing comes out for three different reasons: another event name, a target outside the
    // audience, and an empty table.
    EXPECT_TRUE(deliveries(table, "b", "null", EventAudience::everyone()).empty());
    EXPECT_TRUE(deliveries(table, "a", "null", EventAudience::windowOf("main")).empty());
    EXPECT_TRUE(deliveries(ListenerTable {}, "a", "null", EventAudience::everyone()).empty());
}

TEST(CloseRequest, OnlyAWindowTargetedListenerOfThatWindowHoldsTheCloseBack)
{
    auto const closeRequested = shellEventName("close-requested");
    struct Case {
        char const* listener;
        std::string event;
        EventTarget target;
        bool holds;
    };
    Case const cases[] = {
        { "Window main", closeRequested, { EventTargetKind::Window, "main" }, true },
        { "WebviewWindow main", closeRequested, { EventTargetKind::WebviewWindow, "main" }, true },
        { "Any", closeRequested, anyTarget(), false },
        { "AnyLabel main", closeRequested, { EventTargetKind::AnyLabel, "main" }, false },
        { "Webview main", closeRequested, { EventTargetKind::Webview, "main" }, false },
        { "App", closeRequested, { EventTargetKind::App, "" }, false },
        { "Window other", closeRequested, { EventTargetKind::Window, "other" }, false },
        { "Window main, another event", shellEventName("destroyed"), { EventTargetKind::Window, "main" }, false },
        { "Window main, the bare suffix", "close-requested", { EventTargetKind::Window, "main" }, false },
    };
    for (auto const& [listener, event, target, holds] : cases) {
        ListenerTable table;
        EXPECT_FALSE(holdsCloseRequest(table, "main"));
        // The listener may live in any web view, also one of another window.
        auto const id = *table.listen({ "elsewhere", "some-web-view" }, event, target);
        EXPECT_EQ(holdsCloseRequest(table, "main"), holds) << listener;
        // unlisten goes by the web view's label, not the window's, and needs the identifier that
        // listen returned. The decision then falls back to what it was on the empty table.
        table.unlisten("some-web-view", event, id);
        EXPECT_FALSE(holdsCloseRequest(table, "main")) << listener;
    }
}

}
