/*
 * Answers requests for the built-in web files and registers the handler that does so under the
 * local asset scheme. A request's path is resolved against the asset table, which yields the
 * bytes, the media type and possibly a content security policy, or an error that becomes a
 * plain-text answer. Headers that are the same for every file are built once in the constructor
 * and shared by all successful answers; only the type and the policy are set for each.
 */
#include "shell/local_asset_handler.h"

#include "core/local_asset_scheme.h"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace quorvel::shell {

namespace {

std::vector<std::uint8_t> bytesOf(std::string const& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Only the window's own origin may read the built-in files: any other page the window shows (a
// remote page, a frame) can load them as subresources but not read their bytes.
std::shared_ptr<HeaderList const> headersOfEveryFile(SecuritySection const& security, std::string const& windowOrigin)
{
    HeaderList headers;
    if (security.responseHeaders)
        headers.assign(security.responseHeaders->begin(), security.responseHeaders->end());
    headers.emplace_back("Access-Control-Allow-Origin", windowOrigin);
    return std::make_shared<HeaderList const>(std::move(headers));
}

}

// m_sharedHeaders is built from the member m_windowOrigin, as the parameter has been moved from by
// then. This relies on m_windowOrigin being declared before m_sharedHeaders in the class.
LocalAssetHandler::LocalAssetHandler(AssetTable assets, SecuritySection const& security, std::string windowOrigin, NonceSource nonce)
    : m_assets(assets)
    , m_csp { security.contentSecurityPolicy, security.disableAssetCspModification }
    , m_windowOrigin(std::move(windowOrigin))
    , m_sharedHeaders(headersOfEveryFile(security, m_windowOrigin))
    , m_nonce(std::move(nonce))
{
}

SchemeResponse LocalAssetHandler::answer(SchemeRequest const& request) const
{
    auto resolved = resolveAssetRequest(m_assets, assetRequestPath(request.uri), m_csp, m_nonce);
    if (!resolved)
        return failure(resolved.error().message);

    SchemeResponse response { .status = 200, .headers = {}, .body = std::move(resolved->body), .sharedHeaders = m_sharedHeaders };
    response.headers.reserve(resolved->contentSecurityPolicy ? 2 : 1);
    response.headers.emplace_back("Content-Type", std::move(resolved->mediaType));
    if (resolved->contentSecurityPolicy)
        response.headers.emplace_back("Content-Security-Policy", std::move(*resolved->contentSecurityPolicy));
    return response;
}

// Does not use the shared headers, so it names the allowed origin itself; without it a page of
// another origin than the files' could not read the reason.
SchemeResponse LocalAssetHandler::failure(std::string const& reason) const
{
    return SchemeResponse {
        .status = 500,
        .headers = { { "Content-Type", "text/plain" }, { "Access-Control-Allow-Origin", m_windowOrigin } },
        .body = bytesOf(reason),
    };
}

std::string windowOrigin(WindowUrl const& url)
{
    return std::visit([](auto const& target) -> std::string {
        using Target = std::decay_t<decltype(target)>;
        if constexpr (std::is_same_v<Target, AppPath>) {
            return std::string(kLocalAssetScheme) + "://localhost";
        } else {
            // Each other kind of address must have a url member with an origin(), so a new kind
            // without one fails to compile here.
            return target.url.origin();
        }
    }, url);
}

void addLocalAssetScheme(std::vector<SchemeRegistration>& schemes, LocalAssetHandler handler)
{
    // The first registration wins: if the scheme is already there, the handler passed in is
    // dropped.
    if (std::ranges::any_of(schemes, [](auto const& registration) { return registration.scheme == kLocalAssetScheme; }))
        return;
    // The handler moves into the closure and lives as long as the registration. It responds before
    // the call returns, on the calling thread.
    schemes.push_back(SchemeRegistration {
        .scheme = kLocalAssetScheme,
        .handler = [handler = std::move(handler)](SchemeRequest request, SchemeResponder respond) {
            respond(handler.answer(request));
        },
    });
}

}
