#include "core/asset_table.h"

#include "core/brotli_decoder.h"

#include <algorithm>

namespace quorvel {

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const
{
    auto found = std::ranges::find(entries, key, &AssetEntry::key);
    if (found == entries.end())
        return std::nullopt;
    auto bytes = brotliDecompress(found->compressed, found->size);
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

std::vector<CspHash> AssetTable::hashesFor(std::string_view key) const
{
    std::vector<CspHash> hashes(globalHashes.begin(), globalHashes.end());
    for (auto const& page : pageHashes) {
        if (page.key == key)
            hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
    }
    return hashes;
}

}
