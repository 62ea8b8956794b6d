#pragma once

#include <string_view>

namespace quorvel::plugins::path {

// The text of plugins/path/<name>.js as built in, before names are substituted.
std::string_view pageScript(std::string_view name);

}
