#pragma once

#include "core/asset_resolver.h"
#include "shell/application_context.h"
#include "shell/platform.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::shell {

// Serves the built-in web files on the local asset scheme for one web view. Every answer carries
// "Access-Control-Allow-Origin" with the origin of the window's own address, so pages of that
// origin (the chat service's, for the main window) may read the files and other origins may not.
class LocalAssetHandler {
public:
    LocalAssetHandler(AssetTable, SecuritySection const&, std::string windowOrigin, NonceSource = randomNonce);

    // Status 200 with the file, or status 500 with the reason as plain text.
    SchemeResponse answer(SchemeRequest const&) const;

    std::string const& windowOrigin() const { return m_windowOrigin; }

private:
    SchemeResponse failure(std::string const& reason) const;

    AssetTable m_assets;
    AssetCspSettings m_csp;
    std::string m_windowOrigin;
    // The configured response headers, then "Access-Control-Allow-Origin".
    std::shared_ptr<HeaderList const> m_sharedHeaders;
    NonceSource m_nonce;
};

// The origin of the address a window is created with: "quorvel://localhost" for a built-in page,
// "null" for data: addresses and addresses without a host.
std::string windowOrigin(WindowUrl const&);

// Adds the local asset scheme to `schemes`, unless a handler for it is already there.
void addLocalAssetScheme(std::vector<SchemeRegistration>& schemes, LocalAssetHandler);

}
