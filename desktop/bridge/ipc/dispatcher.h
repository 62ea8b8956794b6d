#pragma once

#include "bridge/access/access_authority.h"
#include "bridge/access/origin.h"
#include "bridge/command_handler.h"
#include "bridge/invocation.h"
#include "bridge/ipc/invoke.h"
#include "bridge/ipc/invoke_resolver.h"
#include "bridge/web_view_identity.h"
#include "core/invoke_key.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::bridge {

// Decides whether a page address is local: the local asset scheme at "localhost", an address
// the base address can express relatively (same scheme, host and port), or a plugin's scheme.
// An address that cannot be read as a URL is remote: nothing vouches for it.
class OriginClassifier {
public:
    OriginClassifier(Url baseAddress, std::vector<std::string> pluginSchemes = {});

    Origin classify(std::optional<Url> const&) const;

private:
    Url m_baseAddress;
    std::vector<std::string> m_pluginSchemes;
};

// The commands of one plugin, under the plugin's name.
struct PluginCommands {
    std::string plugin;
    std::shared_ptr<CommandHandler> commands;
};

// Routes parsed invocations: invoke key, access control, then the plugin's commands or the
// application's. Every invocation is answered exactly once, or withheld for a wrong invoke key.
// Main thread.
class Dispatcher {
public:
    // `channels` opens the channels that commands' Channel arguments name; without it no
    // Channel argument can be read.
    Dispatcher(InvokeKey, OriginClassifier, std::shared_ptr<AccessAuthority const>, std::vector<PluginCommands>,
        std::shared_ptr<CommandHandler> applicationCommands, std::shared_ptr<ChannelOpener const> channels = {});

    // Whether `key` is the process's invoke key; a mismatch is reported on standard error.
    bool acceptsInvokeKey(std::string_view key) const;

    // The refusal dispatch would answer `command` from this page with before any handler runs
    // (the access check), if any. It depends on neither the body nor the arguments, so a transport
    // can answer a refused invocation without reading its body.
    std::optional<std::string> accessRefusal(std::string_view command, std::optional<Url> const& pageUrl, WebViewIdentity const&) const;

    void dispatch(InvokeRequest, WebViewIdentity const&, InvokeResolver);

private:
    void dispatchPluginCommand(PluginCommandName, Invocation);
    void dispatchApplicationCommand(Invocation);

    InvokeKey m_invokeKey;
    OriginClassifier m_origins;
    std::shared_ptr<AccessAuthority const> m_access;
    std::vector<PluginCommands> m_plugins;
    std::shared_ptr<CommandHandler> m_applicationCommands;
    std::shared_ptr<ChannelOpener const> m_channels;
};

}
