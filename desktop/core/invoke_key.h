#pragma once

#include "core/error.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

// Z85 (ZeroMQ's base-85) text of `bytes`, whose length must be a multiple of 4.
std::string z85Encode(std::span<std::uint8_t const> bytes);

// The per-process secret that every invocation from a page must carry: 16 bytes from the
// operating system's entropy source, as 20 characters of Z85. Made once at start-up.
class InvokeKey {
public:
    // Fails when the entropy source cannot deliver; the application must not start then.
    static Result<InvokeKey> generate();

    // Only the transport script may be given this text; it must never reach a log or an error.
    std::string const& text() const { return m_text; }

    // Compares in time independent of where `candidate` first differs, so a page cannot find the
    // key one character at a time by timing its guesses.
    bool matches(std::string_view candidate) const;

private:
    explicit InvokeKey(std::string text)
        : m_text(std::move(text))
    {
    }

    std::string m_text;
};

}
