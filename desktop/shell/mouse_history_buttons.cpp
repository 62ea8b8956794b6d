#include "shell/mouse_history_buttons.h"

#include <charconv>

namespace quorvel::shell {

namespace {

std::string jsNumber(double value)
{
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

char const* jsBool(bool value)
{
    return value ? "true" : "false";
}

}

unsigned historyButtonMask(HistoryButton button)
{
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
    std::string const domButton = event.button == HistoryButton::Back ? "3" : "4";
    std::string const history = event.button == HistoryButton::Back ? "back" : "forward";

    // x, y, pageX, pageY, layerX and layerY are getters that MouseEventInit cannot set, so they
    // are pinned on the instance to the pointer's view coordinates.
    std::string script = "(function () { const x = " + jsNumber(event.x) + ", y = " + jsNumber(event.y) + ";";
    script += " const target = document.elementFromPoint(x, y) || document.body || document.documentElement;";
    script += " if (!target) return;";
    script += std::string(" const event = new MouseEvent('") + (release ? "mouseup" : "mousedown") + "', {";
    script += " button: " + domButton + ", buttons: " + std::to_string(event.buttons) + ", detail: " + std::to_string(event.clickCount) + ",";
    script += " clientX: x, clientY: y, screenX: " + jsNumber(event.windowScreenX) + " + x, screenY: " + jsNumber(event.windowScreenY) + " + y,";
    script += " bubbles: true, cancelable: true, composed: true,";
    script += std::string(" ctrlKey: ") + jsBool(event.ctrlKey) + ", metaKey: " + jsBool(event.metaKey);
    script += std::string(", shiftKey: ") + jsBool(event.shiftKey) + ", altKey: " + jsBool(event.altKey) + " });";
    script += " for (const name of ['x', 'pageX', 'layerX']) Object.defineProperty(event, name, { value: x });";
    script += " for (const name of ['y', 'pageY', 'layerY']) Object.defineProperty(event, name, { value: y });";
    script += " const proceed = target.dispatchEvent(event);";
    if (release)
        script += " if (proceed) window.history." + history + "();";
    script += " })();";
    return script;
}

}
