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
