#pragma once

#include <string_view>

namespace quorvel::e2e {

// The text of tests/e2e/<name>.js as built in, before names are substituted.
std::string_view watchScript(std::string_view name);

}
