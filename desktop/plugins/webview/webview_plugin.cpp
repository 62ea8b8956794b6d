/*
 * Answers pages' questions about web views from what the host knows at the moment of the call.
 * Setting up adds the print script and fills the command table; the handlers that take a label
 * look their web view up through webViewFor, and position and size both go through boundsOf, which
 * also scales the result. The handlers keep a reference to the host, so the host has to outlive
 * the command table.
 */
#include "plugins/webview/webview_plugin.h"

#include "bridge/ipc/page_scripts.h"
#include "bridge/screen_geometry.h"
#include "plugins/webview/page_scripts.h"

#include <optional>

namespace quorvel::plugins::webview {

namespace {

using bridge::CommandAnswer;
using bridge::Invocation;
using Label = std::optional<std::string>;

// The web view a command names, by default the caller's; main thread.
Result<bridge::HostWebView*> webViewFor(bridge::PluginHost& host, Invocation const& call, Label const& label)
{
    // Only an absent label falls back to the caller's web view; an empty one that was given is
    // looked up as it stands.
    auto const& name = label ? *label : call.webView.webViewLabel;
    auto* webView = host.findWebView(name);
    if (!webView)
        return fail("web view \"" + name + "\" not found");
    return webView;
}

// Bounds and scale factor come from one reading of the state, so they belong together. A failed
// lookup and a failed reading each hand on their own error.
Result<bridge::PhysicalRect> boundsOf(bridge::PluginHost& host, Invocation const& call, Label const& label)
{
    auto webView = webViewFor(host, call, label);
    if (!webView)
        return std::unexpected(webView.error());
    auto state = (*webView)->state();
    if (!state)
        return std::unexpected(state.error());
    return bridge::toPhysical(state->bounds, state->scaleFactor);
}

}

std::string const& WebViewPlugin::name() const
{
    static std::string const name = "webview";
    return name;
}

void WebViewPlugin::setUp(bridge::PluginSetup& setup)
{
    using bridge::keys;
    auto& host = setup.host();
    setup.addPageScript(bridge::renderPageScript(pageScript("print")));
    setup.commands()
        .add("get_all_webviews", bridge::kNoArguments, [&host]() -> CommandAnswer {
            // Started as an array, so that a host without web views answers [] and not null.
            auto list = nlohmann::json::array();
            for (auto const& webView : host.webViews())
                list.push_back({ { "label", webView.webViewLabel }, { "windowLabel", webView.windowLabel } });
            return list;
        })
        .add("webview_position", keys("label"), [&host](Invocation& call, Label label) {
            auto bounds = boundsOf(host, call, label);
            if (!bounds)
                return call.resolver.reject(bounds.error().message);
            call.resolver.resolve(toJson(bounds->position));
        })
        .add("webview_size", keys("label"), [&host](Invocation& call, Label label) {
            auto bounds = boundsOf(host, call, label);
            if (!bounds)
                return call.resolver.reject(bounds.error().message);
            call.resolver.resolve(toJson(bounds->size));
        })
        // A page's shortcut or menu that toggles the tools expects no failure; there is nothing
        // to show, so nothing happens.
        .add("internal_toggle_devtools", keys("label"), [&host](Invocation& call, Label label) {
            // The lookup serves only to reject a label that names nothing; the web view found is
            // left alone.
            auto webView = webViewFor(host, call, label);
            if (!webView)
                return call.resolver.reject(webView.error().message);
            call.resolver.resolve(nullptr);
        });
}

}
