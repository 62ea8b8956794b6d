/*
 * Answers two questions from the listener table: which scripts an event needs in which web views,
 * and whether a window's close must wait. Both functions just read the table; evaluating the
 * scripts is left to the caller.
 */
#include "plugins/event/event_delivery.h"

#include "plugins/event/event_name.h"
#include "plugins/event/event_scripts.h"

namespace quorvel::plugins::event {

std::vector<ScriptDelivery> deliveries(ListenerTable const& table, std::string_view event, std::string_view payloadJson,
    EventAudience const& audience)
{
    std::vector<ScriptDelivery> scripts;
    for (auto const& webView : table.reached(event, audience))
        scripts.push_back({ webView.webViewLabel, deliveryScript(event, payloadJson, webView.ids) });
    return scripts;
}

bool holdsCloseRequest(ListenerTable const& table, std::string_view windowLabel)
{
    // For window "main", a listener with target Window "main" holds the close, while one with
    // Window "settings" does not.
    return table.anyListener(shellEventName("close-requested"), [&](EventTarget const& target) {
        switch (target.kind) {
        case EventTargetKind::Window:
        case EventTargetKind::WebviewWindow:
            return target.label == windowLabel;
        case EventTargetKind::Any:
        case EventTargetKind::AnyLabel:
        case EventTargetKind::App:
        case EventTargetKind::Webview:
            return false;
        }
        return false;
    });
}

}
