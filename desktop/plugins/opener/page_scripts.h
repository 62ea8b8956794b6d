#pragma once

#include <string_view>

namespace quorvel::plugins::opener {

// The text of plugins/opener/<name>.js as built in, before names are substituted.
std::string_view pageScript(std::string_view name);

}
