#pragma once

#include <string_view>

namespace quorvel::plugins::event {

// The text of plugins/event/<name>.js as built in, before names are substituted.
std::string_view pageScript(std::string_view name);

}
