/*
 * Converts event targets to and from JSON and decides which listeners an emission reaches. An
 * EventAudience describes the emitting side, and includes tests it against the target of one
 * listener at a time. Reading, writing and matching share isLabelled as the rule for which kinds
 * carry a label, so a new kind must be placed there as well as in kKinds and kindName.
 */
#include "plugins/event/event_target.h"

#include "bridge/ipc/json_reader.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quorvel::plugins::event {

namespace {

// The kinds a page may name, in the order the error message lists them. A kind left out here is
// refused as unknown even if kindName has a text for it.
constexpr std::array kKinds {
    EventTargetKind::Any,
    EventTargetKind::AnyLabel,
    EventTargetKind::App,
    EventTargetKind::Window,
    EventTargetKind::Webview,
    EventTargetKind::WebviewWindow,
};

bool isLabelled(EventTargetKind kind)
{
    switch (kind) {
    case EventTargetKind::Any:
    case EventTargetKind::App:
        return false;
    case EventTargetKind::AnyLabel:
    case EventTargetKind::Window:
    case EventTargetKind::Webview:
    case EventTargetKind::WebviewWindow:
        return true;
    }
    return false;
}

// For "Tab" the text starts "unknown variant `Tab`, expected one of `Any`, `AnyLabel`" and goes on
// through kKinds.
std::string unknownVariantMessage(std::string_view found)
{
    std::string message = "unknown variant `" + std::string(found) + "`, expected one of ";
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        message += (i ? ", `" : "`") + std::string(kindName(kKinds[i])) + "`";
    return message;
}

}

std::string_view kindName(EventTargetKind kind)
{
    switch (kind) {
    case EventTargetKind::Any:
        return "Any";
    case EventTargetKind::AnyLabel:
        return "AnyLabel";
    case EventTargetKind::App:
        return "App";
    case EventTargetKind::Window:
        return "Window";
    case EventTargetKind::Webview:
        return "Webview";
    case EventTargetKind::WebviewWindow:
        return "WebviewWindow";
    }
    return {};
}

Result<EventTarget> readEventTarget(nlohmann::json const& value)
{
    if (!value.is_object())
        return fail(bridge::invalidTypeMessage(value, "internally tagged enum EventTarget"));
    auto const kind = value.find("kind");
    if (kind == value.end())
        return fail("missing field `kind`");
    if (!kind->is_string())
        return fail(bridge::invalidTypeMessage(*kind, "variant identifier"));
    auto const& kindText = kind->get_ref<std::string const&>();
    // kindName serves as the projection, so the page's text is compared with each kind's name. The
    // match is exact: "window" is not found, "Window" is.
    auto const known = std::ranges::find(kKinds, kindText, kindName);
    if (known == kKinds.end())
        return fail(unknownVariantMessage(kindText));
    EventTarget target { *known, {} };
    // For Any and App a label in the input is ignored rather than refused.
    if (!isLabelled(target.kind))
        return target;
    auto const label = value.find("label");
    if (label == value.end())
        return fail("missing field `label`");
    if (!label->is_string())
        return fail(bridge::invalidTypeMessage(*label, "a string"));
    // Measured through a reference, so an overlong label is refused before it is copied. A label
    // of exactly kMaxLabelBytes is accepted.
    if (label->get_ref<std::string const&>().size() > kMaxLabelBytes)
        return fail(kLabelTooLongMessage);
    target.label = label->get<std::string>();
    return target;
}

nlohmann::json toJson(EventTarget const& target)
{
    nlohmann::json json { { "kind", kindName(target.kind) } };
    // Any and App are written without a label, the same shape that readEventTarget accepts for
    // them.
    if (isLabelled(target.kind))
        json["label"] = target.label;
    return json;
}

EventAudience EventAudience::everyone()
{
    // The target is a mere filler: includes returns for Everyone before it looks at it.
    return { Reach::Everyone, anyTarget() };
}

EventAudience EventAudience::emittedTo(EventTarget target)
{
    if (target.kind == EventTargetKind::Any)
        return everyone();
    return { Reach::EmitTarget, std::move(target) };
}

EventAudience EventAudience::windowOf(std::string label)
{
    // Just the label of this target is compared, so WebviewWindow listeners with the same label
    // are reached too.
    return { Reach::WindowOf, windowTarget(std::move(label)) };
}

bool EventAudience::includes(EventTarget const& listener) const
{
    // Comes before the reach is examined, so a listener of kind Any hears even an event emitted to
    // App or to a single window.
    if (listener.kind == EventTargetKind::Any)
        return true;
    switch (m_reach) {
    case Reach::Everyone:
        return true;
    case Reach::WindowOf:
        // Unlike an emission to a Window target, this reach leaves out AnyLabel listeners.
        return (listener.kind == EventTargetKind::Window || listener.kind == EventTargetKind::WebviewWindow)
            && listener.label == m_target.label;
    case Reach::EmitTarget:
        break;
    }
    switch (m_target.kind) {
    case EventTargetKind::Any:
        return true;
    case EventTargetKind::App:
        return listener.kind == EventTargetKind::App;
    case EventTargetKind::AnyLabel:
        // The listener's kind does not matter as long as it has a label: AnyLabel "main" reaches
        // Window "main" and Webview "main" alike.
        return isLabelled(listener.kind) && listener.label == m_target.label;
    case EventTargetKind::Window:
    case EventTargetKind::Webview:
    case EventTargetKind::WebviewWindow:
        // An event emitted to Window "main" reaches listeners with Window "main" and AnyLabel
        // "main", but not Webview "main", WebviewWindow "main" or App.
        return (listener.kind == m_target.kind || listener.kind == EventTargetKind::AnyLabel) && listener.label == m_target.label;
    }
    return false;
}

}
