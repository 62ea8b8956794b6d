#pragma once

#include "bridge/resource_table.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::bridge {

// Limits on what pages can make the process allocate for one image: the encoded bytes read or
// received, and the decoded pixels (16,777,216 pixels, 64 MiB of RGBA).
inline constexpr std::size_t kMaxEncodedBytes = std::size_t(32) << 20;
inline constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 24;

// Decoded pixels: rows top to bottom, four bytes per pixel in the order red, green, blue, alpha,
// not premultiplied.
struct Pixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// A native image held in the resource table.
class Image final : public Resource {
public:
    explicit Image(Pixels pixels)
        : m_pixels(std::move(pixels))
    {
    }

    Pixels const& pixels() const { return m_pixels; }
    std::size_t byteSize() const override { return m_pixels.rgba.size(); }

private:
    Pixels m_pixels;
};

}
