/*
 * Keeps a version's parts as plain values that parse fills and toString joins.
 */
#pragma once

#include "core/error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

// A semantic version "MAJOR.MINOR.PATCH[-PRE][+BUILD]".
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string preRelease;
    std::string build;

    static Result<SemanticVersion> parse(std::string_view text);
    std::string toString() const;

    // Build texts count too: "1.0.0+a" and "1.0.0+b" are unequal.
    bool operator==(SemanticVersion const&) const = default;
};

}
