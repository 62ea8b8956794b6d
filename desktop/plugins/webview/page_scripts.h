#pragma once

#include <string_view>

namespace quorvel::plugins::webview {

// The text of plugins/webview/<name>.js as built in, before names are substituted.
std::string_view pageScript(std::string_view name);

}
