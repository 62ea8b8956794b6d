/*
 * Makes the invocation key and checks candidates against it. Random bytes are collected first and
 * then encoded as text, and it is that text which matches() compares.
 */
#include "core/invoke_key.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace quorvel {

namespace {

constexpr char kZ85Alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

}

std::string z85Encode(std::span<std::uint8_t const> bytes)
{
    std::string text;
    text.reserve(bytes.size() / 4 * 5);
    for (std::size_t offset = 0; offset + 4 <= bytes.size(); offset += 4) {
        std::uint32_t value = (std::uint32_t(bytes[offset]) << 24) | (std::uint32_t(bytes[offset + 1]) << 16)
            | (std::uint32_t(bytes[offset + 2]) << 8) | std::uint32_t(bytes[offset + 3]);
        char group[5];
        // Base-85 digits come out lowest first, so the group is filled from its end: the value 86
        // is 1 * 85 + 1 and gives "00011". Five digits are enough, as 85^5 exceeds 2^32.
        for (int i = 4; i >= 0; --i) {
            group[i] = kZ85Alphabet[value % 85];
            value /= 85;
        }
        text.append(group, 5);
    }
    return text;
}

Result<InvokeKey> InvokeKey::generate()
{
    std::array<std::uint8_t, 16> bytes {};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        // A signal arriving during the call is no failure; bytes already collected are kept.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return fail(std::string("cannot read the operating system's entropy source: ") + std::strerror(errno));
        filled += std::size_t(got);
    }
    return InvokeKey(z85Encode(bytes));
}

bool InvokeKey::matches(std::string_view candidate) const
{
    // The length is not secret (it is always 20), but the contents are.
    unsigned char difference = candidate.size() == m_text.size() ? 0 : 1;
    // Visits the whole key without an early exit and gathers mismatches in `difference`. A shorter
    // candidate is compared as if padded with zero bytes.
    for (std::size_t i = 0; i < m_text.size(); ++i) {
        unsigned char const other = i < candidate.size() ? static_cast<unsigned char>(candidate[i]) : 0;
        difference |= static_cast<unsigned char>(m_text[i]) ^ other;
    }
    return difference == 0;
}

}
