/*
 * Turns a native window event into the name, JSON payload and audience with which pages hear it.
 * pageEventFor runs the steps: describe picks a name suffix, a payload and an audience category
 * from the event's variant, then audienceOf combines that category with the window's label to give
 * the filter for listeners. No state is kept, so the result depends on the event alone.
 */
#include "plugins/event/window_page_events.h"

#include "bridge/ipc/invoke.h"
#include "plugins/event/event_name.h"

#include <nlohmann/json.hpp>

#include <type_traits>

namespace quorvel::plugins::event {

namespace {

nlohmann::json sizeJson(bridge::PhysicalSize size)
{
    return { { "width", size.width }, { "height", size.height } };
}

nlohmann::json positionJson(bridge::PhysicalPosition position)
{
    return { { "x", position.x }, { "y", position.y } };
}

// The intermediate form between describe and pageEventFor. It is filled by position, so the member
// order must match the braces in describe.
struct Described {
    char const* suffix;
    // A null payload marks events that carry no data; it is still serialised, as JSON null.
    nlohmann::json payload;
    // A category rather than a finished EventAudience, so the branches of describe need not deal
    // with the window label.
    enum class Audience { Window, Labelled, Everyone } audience;
};

// Resizing to 800 by 600, for example, gives "resize", {"width":800,"height":600} and
// Audience::Window. The branches are chosen at compile time, and the final static_assert depends
// on Data, so it fires only when the variant gains an alternative with no branch here.
Described describe(bridge::WindowEvent const& event)
{
    using Audience = Described::Audience;
    return std::visit([&](auto const& data) -> Described {
        using Data = std::decay_t<decltype(data)>;
        if constexpr (std::is_same_v<Data, bridge::WindowCreated>)
            return { "window-created", { { "label", event.windowLabel } }, Audience::Everyone };
        else if constexpr (std::is_same_v<Data, bridge::WebViewCreated>)
            return { "webview-created", { { "label", data.webViewLabel } }, Audience::Everyone };
        else if constexpr (std::is_same_v<Data, bridge::CloseRequested>)
            return { "close-requested", nullptr, Audience::Window };
        else if constexpr (std::is_same_v<Data, bridge::WindowDestroyed>)
            return { "destroyed", nullptr, Audience::Window };
        else if constexpr (std::is_same_v<Data, bridge::WindowResized>)
            return { "resize", sizeJson(data.size), Audience::Window };
        else if constexpr (std::is_same_v<Data, bridge::WindowMoved>)
            return { "move", positionJson(data.position), Audience::Window };
        else if constexpr (std::is_same_v<Data, bridge::WindowFocused>)
            return { "focus", nullptr, Audience::Window };
        else if constexpr (std::is_same_v<Data, bridge::WindowBlurred>)
            return { "blur", nullptr, Audience::Window };
        else if constexpr (std::is_same_v<Data, bridge::ScaleChanged>)
            return { "scale-change", { { "scaleFactor", data.scaleFactor }, { "size", sizeJson(data.size) } }, Audience::Window };
        else if constexpr (std::is_same_v<Data, bridge::ThemeChanged>)
            return { "theme-changed", data.theme == Theme::Dark ? "dark" : "light", Audience::Window };
        else if constexpr (std::is_same_v<Data, bridge::DragEntered>)
            return { "drag-enter", { { "paths", data.paths }, { "position", positionJson(data.position) } }, Audience::Labelled };
        else if constexpr (std::is_same_v<Data, bridge::DraggedOver>)
            return { "drag-over", { { "position", positionJson(data.position) } }, Audience::Labelled };
        else if constexpr (std::is_same_v<Data, bridge::DragDropped>)
            return { "drag-drop", { { "paths", data.paths }, { "position", positionJson(data.position) } }, Audience::Labelled };
        else if constexpr (std::is_same_v<Data, bridge::DragLeft>)
            return { "drag-leave", nullptr, Audience::Labelled };
        else
            static_assert(sizeof(Data) == 0, "every window event is heard by pages");
    }, event.data);
}

// Labelled is wider than Window: it uses AnyLabel, which reaches every labelled kind, while
// windowOf is limited to Window and WebviewWindow listeners.
EventAudience audienceOf(Described::Audience audience, std::string const& windowLabel)
{
    switch (audience) {
    case Described::Audience::Window:
        return EventAudience::windowOf(windowLabel);
    case Described::Audience::Labelled:
        return EventAudience::emittedTo({ EventTargetKind::AnyLabel, windowLabel });
    case Described::Audience::Everyone:
        return EventAudience::everyone();
    }
    // Reached only by a value outside the enumerators; it falls back to the window's own listeners
    // instead of running off the end.
    return EventAudience::windowOf(windowLabel);
}

}

PageEvent pageEventFor(bridge::WindowEvent const& event)
{
    auto described = describe(event);
    return { shellEventName(described.suffix), bridge::toJsonText(described.payload), audienceOf(described.audience, event.windowLabel) };
}

}
