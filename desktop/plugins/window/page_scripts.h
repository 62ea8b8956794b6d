#pragma once

#include <string_view>

namespace quorvel::plugins::window {

// The text of plugins/window/<name>.js as built in, before names are substituted.
std::string_view pageScript(std::string_view name);

}
