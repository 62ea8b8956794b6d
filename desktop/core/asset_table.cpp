/*
 * Finds built-in files by exact key and unpacks them on each request, caching nothing. get chains
 * find and decompress, which callers can also use separately when they need the entry's other
 * fields.
 */
#include "core/asset_table.h"

#include "core/brotli_decoder.h"

#include <algorithm>

namespace quorvel {

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const
{
    auto const* entry = find(key);
    if (!entry)
        return std::nullopt;
    return decompress(*entry);
}

AssetEntry const* AssetTable::find(std::string_view key) const
{
    // A linear scan, so entries need no sorting and the first of duplicate keys wins.
    auto found = std::ranges::find(entries, key, &AssetEntry::key);
    return found == entries.end() ? nullptr : &*found;
}

std::optional<std::vector<std::uint8_t>> AssetTable::decompress(AssetEntry const& entry)
{
    auto bytes = brotliDecompress(entry.compressed, entry.size);
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

std::vector<CspHash> AssetTable::hashesFor(std::string_view key) const
{
    std::vector<CspHash> hashes(globalHashes.begin(), globalHashes.end());
    // No early exit: several lists for one key all add up.
    for (auto const& page : pageHashes) {
        if (page.key == key)
            hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
    }
    return hashes;
}

}
