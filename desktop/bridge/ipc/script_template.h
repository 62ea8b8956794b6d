#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel::bridge {

using TemplateValue = std::pair<std::string_view, std::string_view>;

// Replaces each "@@NAME@@" placeholder of a page script template whose name is in `values`;
// other text, unknown placeholders included, stays as it is. Values are inserted as given and
// never searched again, so text a page supplied cannot be taken for a placeholder. One pass:
// the cost is the length of the result, which matters for payloads of many megabytes.
std::string fillScriptTemplate(std::string_view text, std::initializer_list<TemplateValue> values);

}
