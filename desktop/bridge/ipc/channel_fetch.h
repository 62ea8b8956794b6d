#pragma once

#include "bridge/invocation.h"
#include "bridge/ipc/channel.h"
#include "bridge/ipc/pending_channel_store.h"
#include "bridge/plugin.h"

#include <memory>
#include <string>

namespace quorvel::bridge {

inline constexpr char kMissingChannelIdHeader[] = "missing channel id header";
inline constexpr char kChannelDataNotFound[] = "data not found";

// The channel fetch command: removes the payload stored under the data identifier of the
// channel-id header for the invoking page and answers with it as stored (JSON text or bytes).
// It is never subject to access control, so it answers any page only with that page's own data.
void fetchChannelData(PendingChannelStore&, Invocation&);

// The bridge's own plugin: serves the channel fetch command, opens channels for commands, and
// keeps the pending store in step with the pages: a committed page replaces its web view's
// entries, a destroyed window takes its web views' entries with it.
class ChannelPlugin final : public Plugin {
public:
    explicit ChannelPlugin(std::shared_ptr<PendingChannelStore> = std::make_shared<PendingChannelStore>());

    std::string const& name() const override { return m_name; }
    void setUp(PluginSetup&) override;
    void onPageLoad(WebViewIdentity const&, PageLoadEvent, std::string const& url) override;

    // Set once the plugin is set up.
    std::shared_ptr<ChannelOpener const> opener() const { return m_opener; }
    // The payloads waiting to be fetched, for builds that watch the store (the bridge soak).
    PendingChannelStore const& store() const { return *m_store; }

private:
    class WebViewsGone;

    std::string m_name;
    std::shared_ptr<PendingChannelStore> m_store;
    std::shared_ptr<ChannelOpener const> m_opener;
};

}
