#include "plugins/event/event_delivery.h"

#include "plugins/event/event_name.h"
#include "plugins/event/event_scripts.h"

namespace quorvel::plugins {

Result<void> deliverEvent(ListenerTable const& table, std::string_view event, std::string_view payloadJson,
    EventAudience const& audience, EvaluateInWebView const& evaluate)
{
    for (auto const& webView : table.reached(event, audience)) {
        if (auto evaluated = evaluate(webView.webViewLabel, deliveryScript(event, payloadJson, webView.ids)); !evaluated)
            return evaluated;
    }
    return {};
}

bool holdsCloseRequest(ListenerTable const& table, std::string_view windowLabel)
{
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
