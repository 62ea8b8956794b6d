#pragma once

#include "bridge/access/access_authority.h"
#include "bridge/ipc/invoke.h"
#include "bridge/ipc/invoke_resolver.h"
#include "bridge/web_view_identity.h"

#include <memory>
#include <string>

namespace quorvel::bridge {

class ChannelOpener;

// One invocation as a command handler sees it.
struct Invocation {
    // The bare command name for a plugin command ("open_url"), the full name otherwise ("greet").
    std::string command;
    InvokeBody body;
    HeaderList headers;
    WebViewIdentity webView;
    InvokeResolver resolver;
    // The grants that allowed a checked command, and the authority that reads their scopes
    // (AccessAuthority::commandScope, globalScope).
    AccessGrants grants {};
    std::shared_ptr<AccessAuthority const> access {};
    // Opens channels back to the invoking page (a Channel argument reads through it).
    std::shared_ptr<ChannelOpener const> channels {};
};

}
