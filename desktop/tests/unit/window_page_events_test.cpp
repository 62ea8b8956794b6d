#include "plugins/event/window_page_events.h"

#include <gtest/gtest.h>

#include <array>

namespace quorvel::plugins::event {

namespace {

// The listener kinds a page event reaches, among listeners labelled `label`.
std::string reachedKinds(EventAudience const& audience, std::string const& label)
{
    constexpr std::array kinds { EventTargetKind::Any, EventTargetKind::AnyLabel, EventTargetKind::App, EventTargetKind::Window,
        EventTargetKind::Webview, EventTargetKind::WebviewWindow };
    std::string names;
    for (auto const kind : kinds) {
        if (audience.includes({ kind, label }))
            names += (names.empty() ? "" : " ") + std::string(kindName(kind));
    }
    return names;
}

}

TEST(WindowPageEvents, EveryWindowEventWithItsNamePayloadAndListeners)
{
    constexpr char window[] = "Any Window WebviewWindow";
    constexpr char labelled[] = "Any AnyLabel Window Webview WebviewWindow";
    constexpr char everyone[] = "Any AnyLabel App Window Webview WebviewWindow";
    struct Case {
        bridge::WindowEventData data;
        char const* name;
        char const* payload;
        char const* reaches;
    };
    Case const cases[] = {
        { bridge::WindowCreated {}, "quorvel://window-created", R"({"label":"main"})", everyone },
        { bridge::WebViewCreated { "content" }, "quorvel://webview-created", R"({"label":"content"})", everyone },
        { bridge::CloseRequested {}, "quorvel://close-requested", "null", window },
        { bridge::WindowDestroyed {}, "quorvel://destroyed", "null", window },
        { bridge::WindowResized { { 2660, 1640 } }, "quorvel://resize", R"({"height":1640,"width":2660})", window },
        { bridge::WindowMoved { { -8, 300 } }, "quorvel://move", R"({"x":-8,"y":300})", window },
        { bridge::WindowFocused {}, "quorvel://focus", "null", window },
        { bridge::WindowBlurred {}, "quorvel://blur", "null", window },
        { bridge::ScaleChanged { 2, { 2660, 1640 } }, "quorvel://scale-change", R"({"scaleFactor":2.0,"size":{"height":1640,"width":2660}})", window },
        { bridge::ThemeChanged { Theme::Dark }, "quorvel://theme-changed", R"("dark")", window },
        { bridge::ThemeChanged { Theme::Light }, "quorvel://theme-changed", R"("light")", window },
        { bridge::DragEntered { { "/tmp/a b.txt", "/tmp/ü" }, { 10, 20 } }, "quorvel://drag-enter",
            R"({"paths":["/tmp/a b.txt","/tmp/ü"],"position":{"x":10,"y":20}})", labelled },
        { bridge::DraggedOver { { 11, -21 } }, "quorvel://drag-over", R"({"position":{"x":11,"y":-21}})", labelled },
        { bridge::DragDropped { { "/tmp/a" }, { 12, 22 } }, "quorvel://drag-drop", R"({"paths":["/tmp/a"],"position":{"x":12,"y":22}})", labelled },
        { bridge::DragLeft {}, "quorvel://drag-leave", "null", labelled },
    };
    for (auto const& [data, name, payload, reaches] : cases) {
        auto const event = pageEventFor({ "main", data });
        EXPECT_EQ(event.name, name);
        EXPECT_EQ(event.payloadJson, payload) << name;
        EXPECT_EQ(reachedKinds(event.audience, "main"), reaches) << name;
        // Listeners labelled with another window's label hear only what goes to everyone.
        EXPECT_EQ(reachedKinds(event.audience, "other"), reaches == everyone ? everyone : "Any") << name;
    }
}

}
