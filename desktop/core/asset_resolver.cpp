#include "core/asset_resolver.h"

#include "core/local_asset_scheme.h"
#include "core/media_type.h"
#include "core/text_encoding.h"

#include <algorithm>

namespace quorvel {

namespace {

constexpr char kDefaultPage[] = "index.html";

struct FoundAsset {
    std::string key;
    std::vector<std::uint8_t> bytes;
    std::optional<AssetFacts> facts;
};

// The request path as the lookup sees it: no trailing "/", percent-decoded into valid UTF-8,
// "index.html" when empty, and without its leading "/".
std::string normalizedPath(std::string_view requestPath)
{
    if (requestPath.ends_with('/'))
        requestPath.remove_suffix(1);
    std::string path = percentDecode(requestPath);
    if (!isValidUtf8(path))
        path = toValidUtf8(path);
    if (path.empty())
        return kDefaultPage;
    if (path.starts_with('/'))
        path.erase(0, 1);
    return path;
}

std::string assetKey(std::string const& path)
{
    return path.starts_with('/') ? path : "/" + path;
}

std::optional<FoundAsset> lookUp(AssetTable const& table, std::string key)
{
    auto const* entry = table.find(key);
    if (!entry)
        return std::nullopt;
    auto bytes = AssetTable::decompress(*entry);
    if (!bytes)
        return std::nullopt;
    return FoundAsset { std::move(key), std::move(*bytes), entry->facts };
}

// Candidates are built one at a time: nearly every request is answered by the first.
std::optional<FoundAsset> findWithFallbacks(AssetTable const& table, std::string const& path)
{
    if (auto found = lookUp(table, assetKey(path)))
        return found;
    if (auto found = lookUp(table, assetKey(path + ".html")))
        return found;
    if (auto found = lookUp(table, assetKey(path + "/index.html")))
        return found;
    return lookUp(table, assetKey(kDefaultPage));
}

}

std::string assetRequestPath(std::string_view uri)
{
    // One pass over the address (find_first_of searches the set once per character).
    uri = uri.substr(0, static_cast<std::size_t>(std::ranges::find_if(uri, [](char c) { return c == '?' || c == '#'; }) - uri.begin()));
    static std::string const prefix = std::string(kLocalAssetScheme) + "://localhost";
    if (!uri.starts_with(prefix))
        return {};
    return std::string(uri.substr(prefix.size()));
}

Result<AssetResponse> resolveAssetRequest(AssetTable const& table, std::string_view requestPath, AssetCspSettings const& csp, NonceSource const& nonce)
{
    std::string const path = normalizedPath(requestPath);
    auto found = findWithFallbacks(table, path);
    if (!found)
        return fail("asset not found: " + path);

    AssetResponse response;
    // What the build found in the bytes holds while they are served as stored.
    auto& facts = found->facts;
    if (found->key.ends_with(".html")) {
        if (csp.policy) {
            std::string html = toValidUtf8(found->bytes);
            response.contentSecurityPolicy = composePagePolicy(*csp.policy, csp.disableModification, table.hashesFor(found->key), html, nonce);
            found->bytes.assign(html.begin(), html.end());
            facts.reset();
        } else if (!(facts ? facts->validUtf8 : isValidUtf8(found->bytes))) {
            auto const text = toValidUtf8(found->bytes);
            found->bytes.assign(text.begin(), text.end());
            facts.reset();
        }
    }
    response.mediaType = facts ? assetMediaType(path, facts->sniffedMediaType) : assetMediaType(path, found->bytes);
    response.body = std::move(found->bytes);
    return response;
}

}
