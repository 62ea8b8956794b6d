#pragma once

#include <type_traits>
#include <utility>

namespace quorvel::gtk {

// Writes one line to standard error saying that `what` was dropped because of the exception
// being handled. Call it from a catch block only.
void reportDroppedAfterException(char const* what) noexcept;

// Runs the body of a toolkit callback. An exception must never unwind through the toolkit's C
// frames (that ends the process), so one that gets this far is reported, the work is dropped and
// `fallback` is what the toolkit gets.
template<typename Work, typename Value = std::invoke_result_t<Work>>
Value guardCallback(char const* what, Value fallback, Work&& work) noexcept
{
    try {
        return std::forward<Work>(work)();
    } catch (...) {
        reportDroppedAfterException(what);
        return fallback;
    }
}

template<typename Work>
void guardCallback(char const* what, Work&& work) noexcept
{
    try {
        std::forward<Work>(work)();
    } catch (...) {
        reportDroppedAfterException(what);
    }
}

}
