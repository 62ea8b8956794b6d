#pragma once

#include "core/asset_table.h"
#include "core/configuration.h"

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// Written into a built-in page where a script or style element needs a nonce; each occurrence
// is replaced by a fresh nonce when the page is served under a policy.
inline constexpr char kScriptNoncePlaceholder[] = "__QUORVEL_SCRIPT_NONCE__";
inline constexpr char kStyleNoncePlaceholder[] = "__QUORVEL_STYLE_NONCE__";

// Directive name → its sources, in order.
using CspDirectives = std::map<std::string, std::vector<std::string>>;

// A policy text is split at ";" into directives, each split at white space into its name and
// sources; empty directives are skipped, and a repeated directive is ignored, as browsers do.
CspDirectives cspDirectives(ContentSecurityPolicy const&);

// "name source source; name source", with nothing after the last directive.
std::string cspText(CspDirectives const&);

using NonceSource = std::function<std::uint64_t()>;

// 8 bytes from the system's random source.
std::uint64_t randomNonce();

// The policy under which the HTML page `html` is served: `policy` with, for scripts and then for
// styles, the nonces written into the page's placeholders and the page's hashes added to
// "script-src" / "style-src" (with 'self'). Placeholders in `html` are replaced in place. A kind
// whose directive `disableModification` names (or all, when it is true) is left untouched.
std::string composePagePolicy(ContentSecurityPolicy const& policy, DisableAssetCspModification const& disableModification,
    std::span<CspHash const> hashes, std::string& html, NonceSource const& nonce = randomNonce);

}
