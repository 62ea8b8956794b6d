#pragma once

// Names the shell reserves in pages and on the wire. The page scripts get them substituted at
// start-up (page_scripts.cpp), so this is the only place they are spelt.

namespace quorvel {

// The page-side bridge object on `window`; the chat service's web application calls this name.
inline constexpr char kBridgeObjectName[] = "__QUORVEL__";
// Set to true on `window` in every page the shell injects into.
inline constexpr char kShellFlagProperty[] = "__QUORVEL_SHELL__";
// The bridge object's member holding the deep-frozen pattern descriptor.
inline constexpr char kPatternMember[] = "__QUORVEL_PATTERN__";
// The fallback message's member carrying the invoke key.
inline constexpr char kInvokeKeyMember[] = "__QUORVEL_INVOKE_KEY__";
// An object with a method under this key is sent as that method's return value.
inline constexpr char kToBridgeMethodKey[] = "__QUORVEL_TO_BRIDGE__";

inline constexpr char kCallbackIdHeader[] = "Quorvel-Callback";
inline constexpr char kErrorIdHeader[] = "Quorvel-Error";
inline constexpr char kInvokeKeyHeader[] = "Quorvel-Invoke-Key";
inline constexpr char kResponseStatusHeader[] = "Quorvel-Response-Status";

// The event dispatcher function and the page-side listener registry on `window`.
inline constexpr char kEventDispatcherGlobal[] = "__internal_unstable_listeners_function_id__";
inline constexpr char kEventListenersGlobal[] = "__internal_unstable_listeners_object_id__";
// The event plugin's object on `window` with `unregisterListener`.
inline constexpr char kEventInternalsGlobal[] = "__QUORVEL_EVENT_PLUGIN_INTERNALS__";

// The scheme and the script message handler that carry invocations.
inline constexpr char kIpcScheme[] = "ipc";
inline constexpr char kIpcMessageHandler[] = "ipc";

// The plugin that serves channel payloads too large for an evaluated script.
inline constexpr char kChannelPluginName[] = "__channel__";
inline constexpr char kChannelFetchCommand[] = "plugin:__channel__|fetch";
inline constexpr char kChannelFetchCommandName[] = "fetch";
// The request header carrying the data identifier of a channel payload the page fetches.
inline constexpr char kChannelIdHeader[] = "Quorvel-Channel-Id";

// An element with this attribute (any value but "false") moves the window when dragged.
inline constexpr char kDragRegionAttribute[] = "data-quorvel-drag-region";

// Events the shell emits are named by this prefix and a suffix ("quorvel://resize").
inline constexpr char kShellEventPrefix[] = "quorvel://";

}
