/*
 * Fills "@@NAME@@" placeholders in a script text from a list of names and values, in one pass from
 * left to right. Inserted values go straight to the output and are not searched again, so a value
 * containing "@@" cannot trigger another substitution.
 */
#include "bridge/ipc/script_template.h"

#include <algorithm>

namespace quorvel::bridge {

std::string fillScriptTemplate(std::string_view text, std::initializer_list<TemplateValue> values)
{
    constexpr std::string_view marker = "@@";
    std::size_t length = text.size();
    for (auto const& [name, value] : values)
        length += value.size();
    std::string filled;
    filled.reserve(length);
    while (!text.empty()) {
        auto const open = text.find(marker);
        auto const close = open == std::string_view::npos ? open : text.find(marker, open + marker.size());
        if (close == std::string_view::npos) {
            filled += text;
            break;
        }
        auto const name = text.substr(open, close + marker.size() - open);
        auto const found = std::ranges::find(values, name, &TemplateValue::first);
        if (found == values.end()) {
            // Not ours: keep the opening marker and look again from the closing one.
            filled += text.substr(0, close);
            // The closing marker may open the next placeholder. With a value for "@@X@@", the text
            // "a@@b@@X@@" first yields "a@@b" and then matches at the remaining "@@X@@".
            text.remove_prefix(close);
            continue;
        }
        filled += text.substr(0, open);
        filled += found->second;
        text.remove_prefix(close + marker.size());
    }
    return filled;
}

}
