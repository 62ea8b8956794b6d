#pragma once

#include <expected>
#include <string>
#include <utility>

namespace quorvel {

// A failure carried as a value. The message is complete English text, ready to show.
struct Error {
    std::string message;
};

template<typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message)
{
    return std::unexpected<Error>(Error { std::move(message) });
}

}

// The one early return of std::expected chains: evaluates `expression` (a std::expected) once;
// on failure returns its error from the enclosing function (which returns a std::expected with
// the same error type); otherwise moves the value into `target`, a declaration or an lvalue:
//
//     QUORVEL_TRY(auto key, InvokeKey::generate());
//     QUORVEL_TRY(request.callback, readCallbackId(headers));
//
// QUORVEL_CHECK(expression) is the same for a std::expected<void, E>.
#define QUORVEL_TRY(target, expression) QUORVEL_TRY_IMPL(target, expression, QUORVEL_TRY_NAME(__LINE__))
#define QUORVEL_CHECK(expression) QUORVEL_CHECK_IMPL(expression, QUORVEL_TRY_NAME(__LINE__))

#define QUORVEL_TRY_NAME(line) QUORVEL_TRY_NAME_JOIN(quorvelTried, line)
#define QUORVEL_TRY_NAME_JOIN(a, b) a##b
#define QUORVEL_TRY_IMPL(target, expression, name)                      \
    auto&& name = (expression);                                          \
    if (!name)                                                           \
        return std::unexpected(std::move(name).error());                 \
    target = std::move(*name)
// One statement, so that an `else` written after the macro stays with the `if` it was written
// for; an `if` with an `else` of its own in here would have GCC 14 warn of a dangling `else` at
// every unbraced `if (…) QUORVEL_CHECK(…);`.
#define QUORVEL_CHECK_IMPL(expression, name)                            \
    do {                                                                 \
        if (auto&& name = (expression); !name)                           \
            return std::unexpected(std::move(name).error());             \
    } while (false)
