/*
 * Turns a press or release of a mouse history button into a page script: the event becomes a JSON
 * object, which replaces the placeholder in a script template.
 */
#include "shell/mouse_history_buttons.h"

#include "bridge/ipc/page_scripts.h"
#include "shell/shell_scripts.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace quorvel::shell {

namespace {

// JSON has no infinities or NaN; a coordinate the toolkit could not give is 0.
double finite(double value)
{
    return std::isfinite(value) ? value : 0;
}

}

unsigned historyButtonMask(HistoryButton button)
{
    // The bit is 1 shifted left by the DOM button number: button 3 gives 8 and button 4 gives 16.
    switch (button) {
    case HistoryButton::Back:
        return 8;
    case HistoryButton::Forward:
        return 16;
    }
    return 0;
}

std::string historyButtonScript(HistoryButtonEvent const& event)
{
    bool const release = event.transition == ButtonTransition::Release;
    bool const back = event.button == HistoryButton::Back;
    // Only a release carries a direction in "history"; a press sends an empty string, so a click
    // names its direction once, not twice.
    nlohmann::json const data {
        { "type", release ? "mouseup" : "mousedown" },
        { "button", back ? 3 : 4 },
        { "buttons", event.buttons },
        { "detail", event.clickCount },
        { "x", finite(event.x) },
        { "y", finite(event.y) },
        { "windowScreenX", finite(event.windowScreenX) },
        { "windowScreenY", finite(event.windowScreenY) },
        { "ctrlKey", event.ctrlKey },
        { "metaKey", event.metaKey },
        { "shiftKey", event.shiftKey },
        { "altKey", event.altKey },
        { "history", release ? (back ? "back" : "forward") : "" },
    };
    return bridge::renderPageScript(shellScript("history_button"), { { "@@EVENT@@", data.dump() } });
}

}
