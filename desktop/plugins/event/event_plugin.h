#pragma once

#include "bridge/plugin.h"

#include <memory>
#include <string>

namespace quorvel::plugins::event {

class EventRouter;

// The event plugin ("plugin:event|…"): listen, unlisten, emit and emit_to; the page script that
// defines the event internals object; and, through the host, the shell's window events as page
// events and the decision whether a close request is held back. Every delivery is posted to the
// main thread, so registrations and deliveries run in the order they were made.
class EventPlugin final : public bridge::Plugin {
public:
    EventPlugin();
    ~EventPlugin() override;

    std::string const& name() const override;
    void setUp(bridge::PluginSetup&) override;

    // A page that commits replaces the one whose listeners the table holds: they can never be
    // called again, and a stale close-requested listener would hold every close back.
    void onPageLoad(bridge::WebViewIdentity const&, bridge::PageLoadEvent, std::string const& url) override;
    // A page whose process ended is gone as surely: its close-requested listener would hold
    // every close back with no page left to release it.
    void onWebProcessTerminated(bridge::WebViewIdentity const&) override;

private:
    std::shared_ptr<EventRouter> m_router;
};

}
