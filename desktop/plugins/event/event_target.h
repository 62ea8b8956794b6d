#pragma once

#include "bridge/event.h"
#include "core/error.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::plugins::event {

using bridge::EventTarget;
using EventTargetKind = bridge::EventTarget::Kind;

// The name of the kind as the JSON "kind" member spells it.
std::string_view kindName(EventTargetKind);

// The longest label a target may name, in bytes. Window and web view labels are short words
// ("main", "settings"); a page sending labels far past that is growing the listener table and the
// scripts that carry each target, so they are refused.
inline constexpr std::size_t kMaxLabelBytes = 1024;
inline constexpr char kLabelTooLongMessage[] = "label must be at most 1024 bytes long";

// An event target argument: an object whose "kind" member names the variant, with "label" for
// the labelled kinds (at most kMaxLabelBytes long); other members are ignored. The error is the reason alone, for the argument
// reader to wrap.
Result<EventTarget> readEventTarget(nlohmann::json const&);

// {"kind": …} or {"kind": …, "label": …}.
nlohmann::json toJson(EventTarget const&);

inline EventTarget anyTarget()
{
    return { EventTargetKind::Any, {} };
}

inline EventTarget windowTarget(std::string label)
{
    return { EventTargetKind::Window, std::move(label) };
}

// Which listeners an emission reaches. Listeners registered with kind Any hear every event, so
// they are not asked about.
class EventAudience {
public:
    // Every listener (emit, and emit_to with kind Any).
    static EventAudience everyone();
    // The listeners emit_to selects with this target: an emit target labelled L reaches listeners
    // labelled L of its own kind and of kind AnyLabel; an AnyLabel target reaches every labelled
    // kind; App reaches App.
    static EventAudience emittedTo(EventTarget);
    // The listeners of a window's own events: kinds Window and WebviewWindow labelled `label`.
    static EventAudience windowOf(std::string label);

    bool includes(EventTarget const& listener) const;

private:
    enum class Reach { Everyone, EmitTarget, WindowOf };

    EventAudience(Reach reach, EventTarget target)
        : m_reach(reach)
        , m_target(std::move(target))
    {
    }

    Reach m_reach;
    EventTarget m_target;
};

}
