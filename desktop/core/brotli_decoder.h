#pragma once

#include "core/error.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvel {

// Decompresses a whole Brotli stream. Fails on corrupt or truncated input. With the size the
// stream decompresses to (`expectedSize`, 0 when unknown), the bytes are written in one pass
// straight into a buffer of that size; a stream that turns out longer is decoded again, growing
// the buffer as it goes.
Result<std::vector<std::uint8_t>> brotliDecompress(std::span<std::uint8_t const> compressed, std::size_t expectedSize = 0);

}
