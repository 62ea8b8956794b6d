#include "bridge/ipc/page_scripts.h"

#include "bridge/ipc/invoke.h"
#include "core/reserved_names.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quorvel::bridge {

namespace {

ScriptSubstitutions reservedNames()
{
    return {
        { "@@BRIDGE@@", kBridgeObjectName },
        { "@@SHELL_FLAG@@", kShellFlagProperty },
        { "@@PATTERN_MEMBER@@", kPatternMember },
        { "@@INVOKE_KEY_MEMBER@@", kInvokeKeyMember },
        { "@@TO_BRIDGE@@", kToBridgeMethodKey },
        { "@@CALLBACK_HEADER@@", kCallbackIdHeader },
        { "@@ERROR_HEADER@@", kErrorIdHeader },
        { "@@INVOKE_KEY_HEADER@@", kInvokeKeyHeader },
        { "@@STATUS_HEADER@@", kResponseStatusHeader },
        { "@@EVENT_DISPATCHER@@", kEventDispatcherGlobal },
        { "@@EVENT_LISTENERS@@", kEventListenersGlobal },
        { "@@EVENT_INTERNALS@@", kEventInternalsGlobal },
        { "@@IPC_HANDLER@@", kIpcMessageHandler },
        { "@@IPC_SCHEME@@", kIpcScheme },
        { "@@CHANNEL_FETCH_COMMAND@@", kChannelFetchCommand },
        { "@@CHANNEL_ID_HEADER@@", kChannelIdHeader },
        { "@@DRAG_REGION_ATTRIBUTE@@", kDragRegionAttribute },
    };
}

std::string render(std::string_view name, ScriptSubstitutions substitutions = {})
{
    return renderPageScript(embeddedScript(name), std::move(substitutions));
}

}

std::string renderPageScript(std::string_view source, ScriptSubstitutions extra)
{
    // One pass over the template: a value is copied in and never searched again, so text that a
    // page supplied (an event payload, a label) cannot be taken for a placeholder, and a payload
    // of many megabytes is copied once instead of being scanned for every name.
    for (auto& entry : reservedNames())
        extra.push_back(std::move(entry));
    constexpr std::string_view marker = "@@";
    std::size_t length = source.size();
    for (auto const& entry : extra)
        length += entry.second.size();
    std::string text;
    text.reserve(length);
    while (!source.empty()) {
        auto const open = source.find(marker);
        auto const close = open == std::string_view::npos ? open : source.find(marker, open + marker.size());
        if (close == std::string_view::npos) {
            text += source;
            break;
        }
        auto const name = source.substr(open, close + marker.size() - open);
        auto const found = std::ranges::find(extra, name, &ScriptSubstitutions::value_type::first);
        if (found == extra.end()) {
            // Not a placeholder of ours: keep the text up to the second marker and look again there.
            text += source.substr(0, close);
            source.remove_prefix(close);
            continue;
        }
        text += source.substr(0, open);
        text += found->second;
        source.remove_prefix(close + marker.size());
    }
    return text;
}

std::string ipcObjectScript()
{
    return render("ipc_object");
}

std::string bridgeObjectScript()
{
    return render("bridge_object");
}

std::string invokeScript(InvokeKey const& key)
{
    return render("invoke", { { "@@INVOKE_KEY@@", toJsonText(key.text()) } });
}

std::string metadataScript(WebViewIdentity const& webView)
{
    return render("metadata", {
        { "@@WINDOW_LABEL@@", toJsonText(webView.windowLabel) },
        { "@@WEBVIEW_LABEL@@", toJsonText(webView.webViewLabel) },
    });
}

std::string mainBridgeScript(bool freezePrototype)
{
    std::string script = "(function () {\n";
    if (freezePrototype)
        script += render("freeze_prototype") + "\n";
    for (auto const* part : { "pattern", "ipc", "core", "event" })
        script += render(part) + "\n";
    return script + "})();";
}

std::string zoomShortcutScript()
{
    return render("zoom_shortcuts");
}

// Sent just as its page is replaced, a fetch script may run in the page that replaced it, which
// has no such channel and whose store never held the message: that page gets the unknown-callback
// warning of a late answer rather than an error.
std::string channelFetchScript(std::uint32_t channel, std::uint64_t dataId, std::uint64_t index)
{
    // Rendered once; each message only fills in its three numbers.
    static std::string const kTemplate = render("channel_fetch");
    std::pair<std::string_view, std::string> const numbers[] = {
        { "@@CHANNEL@@", std::to_string(channel) },
        { "@@DATA_ID@@", std::to_string(dataId) },
        { "@@INDEX@@", std::to_string(index) },
    };
    std::string script = kTemplate;
    for (auto const& [placeholder, value] : numbers)
        script.replace(script.find(placeholder), placeholder.size(), value);
    return script;
}

}
