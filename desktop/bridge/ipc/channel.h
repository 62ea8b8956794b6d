#pragma once

#include "bridge/invocation.h"
#include "bridge/ipc/argument_reader.h"
#include "bridge/ipc/invoke.h"
#include "bridge/ipc/pending_channel_store.h"
#include "core/error.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel::bridge {

// A channel argument is this prefix and the page callback's identifier in decimal.
inline constexpr std::string_view kChannelArgumentPrefix = "__CHANNEL__:";
inline constexpr char kInvalidChannelIdentifier[] = "invalid channel identifier";

// Messages at least this long are pulled by the page with the channel fetch command instead of
// being written into an evaluated script: JSON text in bytes, and raw bytes.
inline constexpr std::size_t kInlineJsonLimit = 8192;
inline constexpr std::size_t kInlineBytesLimit = 1024;

// The page callback identifier of "__CHANNEL__:<id>". Any other value, text or not, fails with
// kInvalidChannelIdentifier.
Result<std::uint32_t> parseChannelId(nlohmann::json const& argument);

// Evaluates a script in the channel's web view. Any thread; scripts run in the order given.
using ScriptSink = std::function<void(std::string script)>;

// A page callback that a command sends a sequence of messages to. Each message carries the
// channel's next index, from 0; small ones are written into the evaluated script, large ones are
// kept in the pending store and fetched by the page. Copies share one channel. Any thread.
class Channel {
public:
    Channel(std::uint32_t id, PageKey page, std::shared_ptr<PendingChannelStore>, ScriptSink);

    std::uint32_t id() const;
    PageKey const& page() const;

    // Fail when the channel is closed, its page is gone or the store is full; the message then
    // takes no index.
    Result<void> send(nlohmann::json const& message);
    Result<void> sendBytes(Bytes message);

    // Sends the end value with the number of messages sent; later calls do nothing.
    void close();

private:
    Result<void> deliver(ChannelPayload);

    struct State;
    std::shared_ptr<State> m_state;
};

// Opens the channels that commands' Channel arguments name, bound to the page the invoking web
// view shows. Any thread.
class ChannelOpener {
public:
    // Makes the sink that evaluates scripts in a page; it drops them once another page shows.
    using SinkFactory = std::function<ScriptSink(PageKey const&)>;

    ChannelOpener(std::shared_ptr<PendingChannelStore>, SinkFactory);

    // The page callback `id` of the page `webViewLabel` shows now; fails when it shows none.
    Result<Channel> open(std::uint32_t id, std::string const& webViewLabel) const;

private:
    std::shared_ptr<PendingChannelStore> m_store;
    SinkFactory m_sinkFor;
};

// A Channel argument: "__CHANNEL__:<id>", opened for the invoking page. Any other value is
// refused as an invalid channel identifier.
template<>
struct ArgumentType<Channel> {
    static Result<Channel> read(nlohmann::json const&, Invocation const&);
};

}
