#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quorvel {

// The built-in web files, keyed by their path with a leading "/", stored Brotli-compressed.
struct AssetEntry {
    std::string_view key;
    std::span<std::uint8_t const> compressed;
};

struct AssetTable {
    std::span<AssetEntry const> entries;
};

// The table compiled into the executable.
AssetTable builtInAssetTable();

}
