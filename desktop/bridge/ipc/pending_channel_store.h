#pragma once

#include "bridge/ipc/invoke.h"
#include "core/error.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

namespace quorvel::bridge {

// A channel message too large for an evaluated script, kept until the page fetches it.
using ChannelPayload = std::variant<JsonSuccess, BytesSuccess>;

using ChannelDataId = std::uint64_t;

// One page shown in a web view: the web view's label and the count of pages committed in it so
// far. A payload belongs to the page that was current when its channel was made.
struct PageKey {
    std::string webViewLabel;
    std::uint64_t generation = 0;
    bool operator==(PageKey const&) const = default;
};

// What the store may hold at once, over every web view.
struct PendingChannelLimits {
    std::size_t maxEntries = 4096;
    std::size_t maxBytes = std::size_t(256) << 20;
};

// The process's channel payloads waiting to be fetched. Any thread; one lock guards the table,
// and data identifiers come from one atomic counter, so they are unique across channels and pages.
//
// Payloads are only kept for the page that is current in their web view: committing a new page
// drops the entries of the page before, destroying the web view drops all of them, and a payload
// for a page that is no longer current is refused. A page therefore reads only its own channels'
// data, however it guesses identifiers, and entries of pages that are gone do not pile up.
class PendingChannelStore {
public:
    explicit PendingChannelStore(PendingChannelLimits = {});

    PendingChannelStore(PendingChannelStore const&) = delete;
    PendingChannelStore& operator=(PendingChannelStore const&) = delete;

    // A page committed in the web view: the entries of its earlier pages are dropped.
    void pageCommitted(std::string const& webViewLabel);
    // The web view is gone: its entries are dropped and nothing more is kept for it.
    void webViewDestroyed(std::string const& webViewLabel);

    // The page the web view shows now; nothing before its first commit or after it is destroyed.
    std::optional<PageKey> currentPage(std::string const& webViewLabel) const;
    bool isCurrent(PageKey const&) const;

    // Keeps `payload` for `page` under a new identifier. Fails when the page is no longer current
    // or the payload does not fit within the limits.
    Result<ChannelDataId> store(PageKey const& page, ChannelPayload payload);

    // Removes and returns the payload stored under `id` for the page the web view shows now.
    std::optional<ChannelPayload> take(std::string const& webViewLabel, ChannelDataId id);

    std::size_t entryCount() const;
    std::size_t byteCount() const;

private:
    struct Entry {
        PageKey page;
        ChannelPayload payload;
        std::size_t bytes = 0;
    };

    void dropEntriesOfLocked(std::string const& webViewLabel);

    PendingChannelLimits m_limits;
    std::atomic<ChannelDataId> m_nextId = 1;
    mutable std::mutex m_lock;
    std::unordered_map<ChannelDataId, Entry> m_entries;
    std::size_t m_bytes = 0;
    // The generation of the page each live web view shows.
    std::unordered_map<std::string, std::uint64_t> m_pages;
    std::uint64_t m_nextGeneration = 1;
};

}
