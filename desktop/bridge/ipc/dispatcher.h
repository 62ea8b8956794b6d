#pragma once

#include "bridge/access/access_authority.h"
#include "bridge/command_handler.h"
#include "bridge/ipc/invoke.h"
#include "bridge/ipc/invoke_resolver.h"
#include "bridge/access/origin.h"
#include "bridge/plugin.h"
#include "core/invoke_key.h"

#include <memory>
#include <string>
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

// Routes parsed invocations: invoke key, access control, then the plugin or application handler.
// Main thread.
class Dispatcher {
public:
    Dispatcher(InvokeKey, OriginClassifier, std::shared_ptr<AccessAuthority const>, std::vector<std::shared_ptr<Plugin>>,
        std::shared_ptr<CommandHandler>);

    // Whether `key` is the process's invoke key; a mismatch is reported on standard error.
    bool acceptsInvokeKey(std::string const& key) const;

    void dispatch(InvokeRequest, WebViewIdentity const&, InvokeResolver);

private:
    void dispatchPluginCommand(PluginCommandName, Invocation);
    void dispatchApplicationCommand(Invocation);

    InvokeKey m_invokeKey;
    OriginClassifier m_origins;
    std::shared_ptr<AccessAuthority const> m_access;
    std::vector<std::shared_ptr<Plugin>> m_plugins;
    std::shared_ptr<CommandHandler> m_commandHandler;
};

}
