#include "plugins/event/event_delivery.h"

#include "plugins/event/event_name.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel::plugins {

namespace {

struct Evaluation {
    std::string webView;
    std::string script;
    bool operator==(Evaluation const&) const = default;
};

std::string const kDispatch = "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && fn(";

}

TEST(EventDelivery, OneScriptPerReachedWebViewWithItsIdentifiersInOrder)
{
    ListenerTable table;
    table.listen("main", "resize", EventTarget::any()); // 0
    table.listen("second", "resize", EventTarget::window("main")); // 1
    table.listen("main", "resize", EventTarget::window("main")); // 2
    table.listen("main", "move", EventTarget::any()); // 3
    table.listen("third", "resize", EventTarget::window("other")); // 4

    std::vector<Evaluation> evaluations;
    auto const result = deliverEvent(table, "resize", R"({"width":800,"height":600})", EventAudience::windowOf("main"),
        [&](std::string const& webView, std::string script) -> Result<void> {
            evaluations.push_back({ webView, std::move(script) });
            return {};
        });
    ASSERT_TRUE(result);
    std::vector<Evaluation> const expected {
        { "main", kDispatch + R"({event: 'resize', payload: {"width":800,"height":600}}, [0,2]) })())" },
        { "second", kDispatch + R"({event: 'resize', payload: {"width":800,"height":600}}, [1]) })())" },
    };
    EXPECT_EQ(evaluations, expected);
}

TEST(EventDelivery, AnEventNobodyListensToEvaluatesNothing)
{
    ListenerTable table;
    table.listen("main", "a", EventTarget::window("other"));
    int evaluations = 0;
    auto const count = [&](std::string const&, std::string) -> Result<void> {
        ++evaluations;
        return {};
    };
    EXPECT_TRUE(deliverEvent(table, "b", "null", EventAudience::everyone(), count));
    EXPECT_TRUE(deliverEvent(table, "a", "null", EventAudience::windowOf("main"), count));
    EXPECT_EQ(evaluations, 0);
}

TEST(EventDelivery, AFailedEvaluationEndsTheEmission)
{
    ListenerTable table;
    table.listen("first", "e", EventTarget::any());
    table.listen("gone", "e", EventTarget::any());
    table.listen("last", "e", EventTarget::any());
    std::vector<std::string> served;
    auto const result = deliverEvent(table, "e", "1", EventAudience::everyone(), [&](std::string const& webView, std::string) -> Result<void> {
        if (webView == "gone")
            return fail("web view gone is being torn down");
        served.push_back(webView);
        return {};
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "web view gone is being torn down");
    EXPECT_EQ(served, std::vector<std::string> { "first" });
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
        { "Any", closeRequested, EventTarget::any(), false },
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
        auto const id = *table.listen("some-web-view", event, target);
        EXPECT_EQ(holdsCloseRequest(table, "main"), holds) << listener;
        table.unlisten("some-web-view", event, id);
        EXPECT_FALSE(holdsCloseRequest(table, "main")) << listener;
    }
}

}
