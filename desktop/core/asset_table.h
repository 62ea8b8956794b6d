#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quorvel {

// What the build found in a file's bytes, so that a request for it need not look again.
struct AssetFacts {
    bool validUtf8 = false;
    // The media type the bytes' signature names (sniffMediaType); empty when none does.
    std::string_view sniffedMediaType;
};

// One built-in web file: its path with a leading "/", its Brotli-compressed bytes and, when
// known, their decompressed size (0 otherwise), so that the file decompresses in one pass into
// a buffer of the right size.
struct AssetEntry {
    std::string_view key;
    std::span<std::uint8_t const> compressed;
    std::size_t size = 0;
    // Nothing for a table made by hand: a request then looks at the bytes.
    std::optional<AssetFacts> facts {};
};

enum class CspHashKind { Script, Style };

// A content-security-policy source expression, e.g. "'sha256-…'", for scripts or styles.
struct CspHash {
    CspHashKind kind;
    std::string_view source;
};

// Hashes that apply to one HTML page only.
struct PageCspHashes {
    std::string_view key;
    std::span<CspHash const> hashes;
};

// An image of 8-bit RGBA pixels, row by row from the top, in static storage.
struct IconPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<std::uint8_t const> rgba;
};

// The built-in web files and what the build derived from them; read-only static data.
struct AssetTable {
    std::span<AssetEntry const> entries;
    std::span<CspHash const> globalHashes;
    std::span<PageCspHashes const> pageHashes;
    IconPixels defaultWindowIcon;

    // The decompressed bytes of `key`; nothing when the key is not in the table or its stored
    // bytes do not decompress.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

    // The entry of `key`, or null.
    AssetEntry const* find(std::string_view key) const;
    // The entry's decompressed bytes; nothing when its stored bytes do not decompress.
    static std::optional<std::vector<std::uint8_t>> decompress(AssetEntry const& entry);

    // The hashes that apply to the HTML page `key`: the global list, then the page's own.
    std::vector<CspHash> hashesFor(std::string_view key) const;
};

// The table compiled into the executable (generated at build time).
AssetTable builtInAssetTable();

}
