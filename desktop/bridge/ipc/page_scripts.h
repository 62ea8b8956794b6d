#pragma once

#include "bridge/web_view_identity.h"
#include "core/invoke_key.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::bridge {

// The text of bridge/ipc/scripts/<name>.js as built in, before names are substituted.
std::string_view embeddedScript(std::string_view name);

// Placeholders ("@@NAME@@") and the text that replaces them.
using ScriptSubstitutions = std::vector<std::pair<std::string_view, std::string>>;

// `text` with the shell's reserved names filled in (@@BRIDGE@@, @@SHELL_FLAG@@, the header names,
// the event globals, ...; see page_scripts.cpp) and then `extra`. Every page script, the plugins'
// included, is rendered through this, so that no script spells a reserved name itself.
std::string renderPageScript(std::string_view text, ScriptSubstitutions extra = {});

// The scripts injected at document start into the main frame of every page, in this order.

// window.ipc: forwards text to the "ipc" script message handler.
std::string ipcObjectScript();
// The shell flag and the bridge object with an empty plugin table.
std::string bridgeObjectScript();
// The transport, holding the invoke key in its closure.
std::string invokeScript(InvokeKey const&);
// The labels of the window and web view that host the page.
std::string metadataScript(WebViewIdentity const&);
// The pattern descriptor, `ipc`, the core members and the event dispatcher, in one function.
std::string mainBridgeScript(bool freezePrototype);

// After the plugins' scripts, only for windows that ask for it: Control with "-", "=", "+", "0"
// or the wheel zooms the page.
std::string zoomShortcutScript();

// Evaluated to hand a stored channel message to the page: fetches data `dataId` with the channel
// fetch command and passes it with its index to the channel's callback; a failure goes to
// console.error.
std::string channelFetchScript(std::uint32_t channel, std::uint64_t dataId, std::uint64_t index);

}
