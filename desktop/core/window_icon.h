#pragma once

#include <cstdint>
#include <vector>

namespace quorvel {

// An image of 8-bit RGBA pixels, row by row from the top.
struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    bool operator==(WindowIcon const&) const = default;
};

}
