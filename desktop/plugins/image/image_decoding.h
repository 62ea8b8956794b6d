#pragma once

#include "bridge/image.h"
#include "core/error.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvel::plugins::image {

using bridge::Image;
using bridge::kMaxEncodedBytes;
using bridge::kMaxPixels;
using bridge::Pixels;

// Checks that `rgba` holds exactly width × height pixels within the limits and takes it.
Result<Pixels> pixelsFromRgba(std::vector<std::uint8_t> rgba, std::uint64_t width, std::uint64_t height);

// Decodes PNG or ICO data, told apart by their signatures. Anything else, truncated or hostile
// input included, is an error; nothing larger than the limits is allocated.
Result<Pixels> decodeImage(std::span<std::uint8_t const> data);
Result<Pixels> decodePng(std::span<std::uint8_t const> data);
Result<Pixels> decodeIco(std::span<std::uint8_t const> data);

// Reads and decodes the image file at the absolute `path`. Only regular files are opened, without
// blocking (a FIFO or device is refused); files larger than kMaxEncodedBytes are not read.
Result<Pixels> readImageFile(std::string const& path);

}
