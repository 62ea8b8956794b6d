#pragma once

#include "core/error.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>

namespace quorvel {

inline constexpr std::string_view kStartupThreadName = "skiff-generated-context-creation";
inline constexpr std::size_t kStartupThreadStackSize = 8 * 1024 * 1024;

// Runs `body` on a new thread with exactly `stackSize` bytes of stack and waits for it.
// The kernel keeps only the first 15 bytes of `name`; the whole name is what the thread is called.
Result<void> runOnThreadWithStack(std::string_view name, std::size_t stackSize, std::move_only_function<void()> body);

// Runs `work` on the start-up thread and hands its result back through the join.
template<typename Work>
Result<std::invoke_result_t<Work&>> runOnStartupThread(Work work)
{
    std::optional<std::invoke_result_t<Work&>> result;
    auto joined = runOnThreadWithStack(kStartupThreadName, kStartupThreadStackSize, [&] { result.emplace(work()); });
    if (!joined)
        return std::unexpected(joined.error());
    return std::move(*result);
}

}
