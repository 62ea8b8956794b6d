#pragma once

#include <string_view>

namespace quorvel::bench {

// The text of bench/<name>.js as built in, before names are substituted.
std::string_view soakScript(std::string_view name);

}
