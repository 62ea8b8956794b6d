/*
 * Holds channel payloads until the page they belong to fetches them, and forgets them when that
 * page goes. A commit gives a label a fresh generation, store() accepts a payload only under that
 * generation, and take() hands it out once. Entries, page generations and the byte total change
 * under one lock, so the total matches the entries held whenever the lock is free.
 */
#include "bridge/ipc/pending_channel_store.h"

#include <type_traits>

namespace quorvel::bridge {

namespace {

std::size_t payloadSize(ChannelPayload const& payload)
{
    return std::visit([](auto const& value) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, JsonSuccess>)
            return value.json.size();
        else
            return value.bytes.size();
    }, payload);
}

}

PendingChannelStore::PendingChannelStore(PendingChannelLimits limits)
    : m_limits(limits)
{
}

void PendingChannelStore::pageCommitted(std::string const& webViewLabel)
{
    std::lock_guard lock(m_lock);
    dropEntriesOfLocked(webViewLabel);
    // Generations are numbered across the whole store, not per label, so a label that is destroyed
    // and later reused never matches a key kept from before.
    m_pages[webViewLabel] = m_nextGeneration++;
}

void PendingChannelStore::webViewDestroyed(std::string const& webViewLabel)
{
    std::lock_guard lock(m_lock);
    dropEntriesOfLocked(webViewLabel);
    m_pages.erase(webViewLabel);
}

std::optional<PageKey> PendingChannelStore::currentPage(std::string const& webViewLabel) const
{
    std::lock_guard lock(m_lock);
    auto found = m_pages.find(webViewLabel);
    if (found == m_pages.end())
        return std::nullopt;
    return PageKey { webViewLabel, found->second };
}

bool PendingChannelStore::isCurrent(PageKey const& page) const
{
    // The lock is released before the comparison, so the answer may already be outdated; store()
    // therefore repeats the check under its own lock. An unknown label yields an empty optional,
    // which equals no key.
    return currentPage(page.webViewLabel) == page;
}

Result<ChannelDataId> PendingChannelStore::store(PageKey const& page, ChannelPayload payload)
{
    auto const bytes = payloadSize(payload);
    std::lock_guard lock(m_lock);
    auto current = m_pages.find(page.webViewLabel);
    if (current == m_pages.end() || current->second != page.generation)
        return fail("the channel's page is gone");
    // The total never exceeds maxBytes, so the subtraction cannot wrap. With a limit of 100 and 90
    // held, a payload of 10 fits and one of 11 is refused.
    if (m_entries.size() >= m_limits.maxEntries || bytes > m_limits.maxBytes - m_bytes)
        return fail("too many channel messages are waiting to be fetched");
    auto const id = m_nextId.fetch_add(1);
    m_entries.emplace(id, Entry { page, std::move(payload), bytes });
    m_bytes += bytes;
    return id;
}

std::optional<ChannelPayload> PendingChannelStore::take(std::string const& webViewLabel, ChannelDataId id)
{
    std::lock_guard lock(m_lock);
    auto found = m_entries.find(id);
    // Entries of earlier pages are dropped when a page commits, so an entry of this web view
    // belongs to the page it shows now.
    if (found == m_entries.end() || found->second.page.webViewLabel != webViewLabel)
        return std::nullopt;
    auto payload = std::move(found->second.payload);
    m_bytes -= found->second.bytes;
    m_entries.erase(found);
    return payload;
}

std::size_t PendingChannelStore::entryCount() const
{
    std::lock_guard lock(m_lock);
    return m_entries.size();
}

std::size_t PendingChannelStore::byteCount() const
{
    std::lock_guard lock(m_lock);
    return m_bytes;
}

void PendingChannelStore::dropEntriesOfLocked(std::string const& webViewLabel)
{
    std::erase_if(m_entries, [&](auto const& entry) {
        if (entry.second.page.webViewLabel != webViewLabel)
            return false;
        // Without giving the size back here, dropped payloads would keep counting against the
        // limit.
        m_bytes -= entry.second.bytes;
        return true;
    });
}

}
