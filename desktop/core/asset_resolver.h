#pragma once

#include "core/asset_table.h"
#include "core/configuration.h"
#include "core/content_security_policy.h"
#include "core/error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// What answering a request for a built-in file yields.
struct AssetResponse {
    std::vector<std::uint8_t> body;
    std::string mediaType;
    // The Content-Security-Policy to send with an HTML page, when the record holds a policy.
    std::optional<std::string> contentSecurityPolicy;
};

// The record's settings that shape how HTML pages are served.
struct AssetCspSettings {
    std::optional<ContentSecurityPolicy> policy;
    DisableAssetCspModification disableModification = false;
};

// The request path of a local asset scheme URI: what follows "<scheme>://localhost" once query
// and fragment are cut off; empty for a URI with another scheme or host.
std::string assetRequestPath(std::string_view uri);

// Finds the built-in file for `requestPath`: the file itself, else the path with ".html", else
// its "index.html", else the starter page. Fails with "asset not found: <path>" only when even
// the starter page is missing. Nothing outside `table` is ever read.
Result<AssetResponse> resolveAssetRequest(AssetTable const& table, std::string_view requestPath,
    AssetCspSettings const& csp = {}, NonceSource const& nonce = randomNonce);

}
