#pragma once

#include "core/error.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quorvel {

// Decompresses a whole Brotli stream, feeding the decoder 4096 bytes at a time and collecting its
// output through a 4096-byte buffer. Fails on corrupt or truncated input.
Result<std::vector<std::uint8_t>> brotliDecompress(std::span<std::uint8_t const> compressed);

}
