#pragma once

#include <string_view>

namespace quorvel {

inline constexpr int kFatalExitStatus = 101;

// Writes the fatal report for the calling thread to standard error.
void reportFatal(std::string_view message);

// Reports `message` and ends the process at once with status 101.
[[noreturn]] void fatal(std::string_view message);

}
