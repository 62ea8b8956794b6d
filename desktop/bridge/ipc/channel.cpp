/*
 * Sends a command's messages to a page callback as numbered scripts. A channel starts as a text
 * argument, which parseChannelId checks and ChannelOpener::open binds to the page shown at that
 * moment. Both send methods end in deliver, which writes a small payload into the script or puts a
 * large one in the pending store and sends a script that fetches it. Copies of a Channel share one
 * State, so they share the numbering and the closed flag.
 */
#include "bridge/ipc/channel.h"

#include "bridge/ipc/callback_script.h"
#include "bridge/ipc/page_scripts.h"

#include <charconv>
#include <mutex>
#include <type_traits>
#include <utility>

namespace quorvel::bridge {

namespace {

bool fitsInline(ChannelPayload const& payload)
{
    // The limits are exclusive: JSON text of 8191 bytes goes inline, 8192 goes to the store.
    return std::visit([](auto const& value) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, JsonSuccess>)
            return value.json.size() < kInlineJsonLimit;
        else
            return value.bytes.size() < kInlineBytesLimit;
    }, payload);
}

std::string inlineMessage(ChannelPayload const& payload, std::uint64_t index)
{
    std::string const message = std::visit([](auto const& value) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, JsonSuccess>)
            return value.json;
        else
            return "new Uint8Array(" + bytesAsJsonArray(value.bytes) + ").buffer";
    }, payload);
    return "{ message: " + message + ", index: " + std::to_string(index) + " }";
}

}

Result<std::uint32_t> parseChannelId(nlohmann::json const& argument)
{
    if (!argument.is_string())
        return fail(kInvalidChannelIdentifier);
    auto const& text = argument.get_ref<std::string const&>();
    if (!text.starts_with(kChannelArgumentPrefix))
        return fail(kInvalidChannelIdentifier);
    std::string_view const digits = std::string_view(text).substr(kChannelArgumentPrefix.size());
    // Digits only: from_chars alone would also take a sign-less prefix of "12abc".
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return fail(kInvalidChannelIdentifier);
    std::uint32_t id = 0;
    // Digits alone can still overflow: 4294967295 is accepted, 4294967296 reports an error and is
    // refused.
    auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (error != std::errc() || end != digits.data() + digits.size())
        return fail(kInvalidChannelIdentifier);
    return id;
}

// The id, page, store and sink are set in the Channel constructor and only read afterwards, which
// is why they are used without the lock.
struct Channel::State {
    std::uint32_t id = 0;
    PageKey page;
    std::shared_ptr<PendingChannelStore> store;
    ScriptSink sink;
    // Guards the index and the closed flag, and keeps each message's script in index order.
    std::mutex lock;
    std::uint64_t nextIndex = 0;
    bool closed = false;
};

Channel::Channel(std::uint32_t id, PageKey page, std::shared_ptr<PendingChannelStore> store, ScriptSink sink)
    : m_state(std::make_shared<State>())
{
    m_state->id = id;
    m_state->page = std::move(page);
    m_state->store = std::move(store);
    m_state->sink = std::move(sink);
}

std::uint32_t Channel::id() const
{
    return m_state->id;
}

PageKey const& Channel::page() const
{
    return m_state->page;
}

Result<void> Channel::send(nlohmann::json const& message)
{
    return deliver(JsonSuccess { toJsonText(message) });
}

Result<void> Channel::sendBytes(Bytes message)
{
    return deliver(BytesSuccess { std::move(message) });
}

Result<void> Channel::deliver(ChannelPayload payload)
{
    auto& state = *m_state;
    if (!state.store->isCurrent(state.page))
        return fail("the channel's page is gone");

    // Stored before the lock is taken, so other senders do not wait on the store. The payload is
    // moved from only on this path; the inline path below still needs it.
    std::optional<ChannelDataId> stored;
    if (!fitsInline(payload)) {
        auto id = state.store->store(state.page, std::move(payload));
        if (!id)
            return std::unexpected(id.error());
        stored = *id;
    }

    std::lock_guard lock(state.lock);
    if (state.closed) {
        // Another thread may have closed the channel since the payload was stored. No script will
        // ever name this entry, so it is taken back out.
        if (stored)
            state.store->take(state.page.webViewLabel, *stored);
        return fail("the channel is closed");
    }
    // Taken only after every refusal, so a failed send leaves no gap in the numbering.
    auto const index = state.nextIndex++;
    // The sink runs under the lock to keep scripts in index order. It must not call send or close
    // on this channel before returning, since the mutex is not recursive.
    if (stored)
        state.sink(channelFetchScript(state.id, *stored, index));
    else
        state.sink(runCallbackScript(state.id, inlineMessage(payload, index)));
    return {};
}

void Channel::close()
{
    auto& state = *m_state;
    std::lock_guard lock(state.lock);
    if (std::exchange(state.closed, true))
        return;
    // The index is read but not advanced: after messages 0, 1 and 2 the end value carries 3.
    state.sink(runCallbackScript(state.id, "{ end: true, index: " + std::to_string(state.nextIndex) + " }"));
}

ChannelOpener::ChannelOpener(std::shared_ptr<PendingChannelStore> store, SinkFactory sinkFor)
    : m_store(std::move(store))
    , m_sinkFor(std::move(sinkFor))
{
}

Result<Channel> ChannelOpener::open(std::uint32_t id, std::string const& webViewLabel) const
{
    auto page = m_store->currentPage(webViewLabel);
    if (!page)
        return fail("the channel's page is gone");
    // Made before the page key is moved into the channel on the next line.
    auto sink = m_sinkFor(*page);
    return Channel(id, std::move(*page), m_store, std::move(sink));
}

Result<Channel> ArgumentType<Channel>::read(nlohmann::json const& value, Invocation const& invocation)
{
    auto id = parseChannelId(value);
    if (!id)
        return std::unexpected(id.error());
    if (!invocation.channels)
        return fail("channels are not available to this command");
    // The label comes from the invocation, not from the argument, so a page can only name
    // callbacks of its own web view.
    return invocation.channels->open(*id, invocation.webView.webViewLabel);
}

}
