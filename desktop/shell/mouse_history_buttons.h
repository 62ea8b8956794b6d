#pragma once

#include <optional>
#include <string>

namespace quorvel::shell {

enum class HistoryButton { Back, Forward };
enum class ButtonTransition { Press, Release };

struct HistoryButtonEvent {
    HistoryButton button = HistoryButton::Back;
    ButtonTransition transition = ButtonTransition::Press;
    // Pointer position in view coordinates, y from the top.
    double x = 0;
    double y = 0;
    // The window's position on the screen.
    double windowScreenX = 0;
    double windowScreenY = 0;
    // DOM `buttons` bitmask of the buttons held after this transition.
    unsigned buttons = 0;
    int clickCount = 1;
    bool ctrlKey = false;
    bool metaKey = false;
    bool shiftKey = false;
    bool altKey = false;
};

// The mouse's back and forward buttons never reach the web engine. Instead the page gets a
// synthetic mousedown/mouseup with DOM button 3 or 4, and a mouseup it does not cancel moves
// through the history. Returns the script that does this in the page.
std::string historyButtonScript(HistoryButtonEvent const&);

// DOM `buttons` bit of a history button.
unsigned historyButtonMask(HistoryButton);

}
