#pragma once

#include "bridge/plugin.h"
#include "core/invoke_key.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::bridge {

// The text of bridge/scripts/<name>.js as built in, before names are substituted.
std::string_view embeddedScript(std::string_view name);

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

// The built-in plugins' scripts, injected after the main bridge script in the plugins' order.

// The path plugin's: `plugins.path` = { sep: "/", delimiter: ":" }.
std::string pathPluginScript();
// The web view plugin's: window.print invokes "plugin:webview|print" and returns its Promise.
std::string webViewPluginScript();
// The window plugin's: elements with the drag-region attribute move or maximize the window.
std::string windowPluginScript();
// Control with "-", "=", "+", "0" or the wheel zooms the page; only for windows that ask for it.
std::string zoomShortcutScript();

// Evaluated to hand a stored channel message to the page: fetches data `dataId` with the channel
// fetch command and passes it with its index to the channel's callback; a failure goes to
// console.error.
std::string channelFetchScript(std::uint32_t channel, std::uint64_t dataId, std::uint64_t index);

}
