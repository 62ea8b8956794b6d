#pragma once

#include "bridge/command_handler.h"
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

// Serves the channel fetch command and tells the store when a web view shows a new page.
class ChannelPlugin final : public Plugin {
public:
    explicit ChannelPlugin(std::shared_ptr<PendingChannelStore>);

    std::string const& name() const override { return m_name; }
    bool handleCommand(Invocation&) override;
    void onPageLoad(WebViewIdentity const&, PageLoadEvent, std::string const& url) override;

private:
    std::string m_name;
    std::shared_ptr<PendingChannelStore> m_store;
};

}
