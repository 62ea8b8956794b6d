#include "bridge/ipc/dispatcher.h"

#include "bridge/ipc/access_step.h"
#include "core/local_asset_scheme.h"
#include "core/text_encoding.h"

#include <algorithm>
#include <cstdio>

namespace quorvel::bridge {

namespace {

// The most of a received key the mismatch line shows: a key is 20 characters, and a page must not
// be able to make each refused request write a megabyte to standard error.
constexpr std::size_t kReportedKeyLength = 64;

// One line, with the received value escaped so that a page cannot forge further lines.
void reportInvokeKeyMismatch(std::string_view received)
{
    std::string shown = toValidUtf8(received.substr(0, kReportedKeyLength));
    if (received.size() > kReportedKeyLength)
        shown += "\u2026";
    std::string const line = "quorvel: invoke key mismatch, the page sent " + toJsonText(shown) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}

OriginClassifier::OriginClassifier(Url baseAddress, std::vector<std::string> pluginSchemes)
    : m_baseAddress(std::move(baseAddress))
    , m_pluginSchemes(std::move(pluginSchemes))
{
}

Origin OriginClassifier::classify(std::optional<Url> const& address) const
{
    // A local page may reach the plugin commands its capability grants; a remote one only what
    // is granted to remote URL patterns (nothing here). Only scheme, host and port decide, so a
    // remote page cannot pass for local by its path, query or user part; and the local asset
    // scheme is served by the shell alone, so no remote server can answer under it.
    if (!address)
        return RemoteOrigin {};
    auto const& url = *address;
    bool const localAsset = url.scheme() == kLocalAssetScheme && url.host() == "localhost";
    bool const underBase = url.scheme() == m_baseAddress.scheme() && url.host() == m_baseAddress.host()
        && url.port() == m_baseAddress.port();
    bool const pluginScheme = std::ranges::find(m_pluginSchemes, url.scheme()) != m_pluginSchemes.end();
    if (localAsset || underBase || pluginScheme)
        return LocalOrigin {};
    return RemoteOrigin { url };
}

Dispatcher::Dispatcher(InvokeKey key, OriginClassifier origins, std::shared_ptr<AccessAuthority const> access,
    std::vector<PluginCommands> plugins, std::shared_ptr<CommandHandler> applicationCommands, std::shared_ptr<ChannelOpener const> channels)
    : m_invokeKey(std::move(key))
    , m_origins(std::move(origins))
    // Without a table nothing is granted: every checked command is refused.
    , m_access(access ? std::move(access) : AccessAuthority::create(ResolvedCommandTable {}, {}))
    , m_plugins(std::move(plugins))
    , m_applicationCommands(std::move(applicationCommands))
    , m_channels(std::move(channels))
{
}

bool Dispatcher::acceptsInvokeKey(std::string_view key) const
{
    // Only the shell's own scripts know the key, so a request without it did not come through
    // the bridge of a page the shell set up (a sub-frame, another application): run nothing.
    if (m_invokeKey.matches(key))
        return true;
    reportInvokeKeyMismatch(key);
    return false;
}

std::optional<std::string> Dispatcher::accessRefusal(std::string_view command, std::optional<Url> const& pageUrl, WebViewIdentity const& webView) const
{
    auto access = checkAccess(*m_access, command, webView, m_origins.classify(pageUrl));
    if (access)
        return std::nullopt;
    return std::move(access.error());
}

void Dispatcher::dispatch(InvokeRequest request, WebViewIdentity const& webView, InvokeResolver resolver)
{
    auto const origin = m_origins.classify(request.url);
    if (!acceptsInvokeKey(request.invokeKey)) {
        resolver.withhold();
        return;
    }

    auto access = checkAccess(*m_access, request.command, webView, origin);
    if (!access) {
        resolver.reject(access.error());
        return;
    }

    Invocation invocation {
        .command = request.command,
        .body = std::move(request.body),
        .headers = std::move(request.headers),
        .webView = webView,
        .resolver = std::move(resolver),
        .grants = std::move(*access),
        .access = m_access,
        .channels = m_channels,
    };
    if (auto plugin = splitPluginCommand(request.command))
        dispatchPluginCommand(*plugin, std::move(invocation));
    else
        dispatchApplicationCommand(std::move(invocation));
}

void Dispatcher::dispatchPluginCommand(PluginCommandName name, Invocation invocation)
{
    std::string const pluginName(name.plugin);
    std::string const command(name.command);
    auto plugin = std::ranges::find(m_plugins, pluginName, &PluginCommands::plugin);
    if (plugin == m_plugins.end() || !plugin->commands) {
        invocation.resolver.reject("plugin " + pluginName + " not found");
        return;
    }
    invocation.command = command;
    if (!plugin->commands->handle(invocation))
        invocation.resolver.reject("Command " + command + " not found");
}

void Dispatcher::dispatchApplicationCommand(Invocation invocation)
{
    if (!m_applicationCommands || !m_applicationCommands->handle(invocation))
        invocation.resolver.reject("Command " + invocation.command + " not found");
}

}
