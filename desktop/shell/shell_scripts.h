#pragma once

#include <string_view>

namespace quorvel::shell {

// The text of shell/scripts/<name>.js as built in, before placeholders are substituted.
std::string_view shellScript(std::string_view name);

}
