#include "bridge/ipc/page_scripts.h"

#include "bridge/ipc/invoke.h"
#include "core/reserved_names.h"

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
        { "@@IPC_HANDLER@@", kIpcMessageHandler },
        { "@@IPC_SCHEME@@", kIpcScheme },
        { "@@CHANNEL_FETCH_COMMAND@@", kChannelFetchCommand },
    };
}

std::string render(std::string_view name, ScriptSubstitutions substitutions = {})
{
    return renderPageScript(embeddedScript(name), std::move(substitutions));
}

}

std::string renderPageScript(std::string_view source, ScriptSubstitutions extra)
{
    std::string text(source);
    for (auto& entry : reservedNames())
        extra.push_back(std::move(entry));
    for (auto const& [placeholder, value] : extra) {
        for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
            text.replace(at, placeholder.size(), value);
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

}
