/*
 * Keeps shared resources under numeric ids, each tied to the page that asked for it. A page is a
 * web view label plus a number that goes up when its resources are released, so a token taken
 * earlier by currentPage() stops matching in add() and close(). One mutex guards the entries, the
 * page numbers, the id counter and the byte total. That total is always the sum of the byte counts
 * recorded in the entries, so code that changes one must change the other under the same lock.
 */
#include "bridge/resource_table.h"

namespace quorvel::bridge {

namespace {

std::string notFound(ResourceId id)
{
    return "resource id " + std::to_string(id) + " not found";
}

std::string overLimit(std::size_t maxBytes)
{
    return "open resources would hold more than " + std::to_string(maxBytes) + " bytes; close some first";
}

}

ResourceTable::ResourceTable(ResourceLimits limits)
    : m_limits(limits)
{
}

PageToken ResourceTable::currentPage(WebViewIdentity owner)
{
    std::lock_guard lock(m_lock);
    // The first request from a web view creates its row with page number 0. The window label is
    // refreshed each time, as releaseWhere() matches rows by it.
    auto& page = m_pages[owner.webViewLabel];
    page.windowLabel = owner.windowLabel;
    return { std::move(owner), page.number };
}

Result<ResourceId> ResourceTable::add(PageToken const& token, std::shared_ptr<Resource const> resource)
{
    if (!resource)
        return fail("no resource to add");
    // Asked before the lock is taken, so this call does not hold up other threads.
    auto const bytes = resource->byteSize();
    std::lock_guard lock(m_lock);
    auto const page = m_pages.find(token.owner.webViewLabel);
    // The token may have been taken long before, on another thread; a release since then has
    // raised the number.
    if (page == m_pages.end() || page->second.number != token.page)
        return fail("the page that asked for the resource is gone");
    if (m_entries.size() >= m_limits.maxEntries)
        return fail("too many open resources (at most " + std::to_string(m_limits.maxEntries) + "); close some first");
    // The first test keeps the subtraction from wrapping below zero, and the form avoids a sum
    // that could overflow. With a limit of 100 and 70 in use, 30 more fit (70 > 70 is false) but
    // 40 do not (70 > 60).
    if (bytes > m_limits.maxBytes || m_bytes > m_limits.maxBytes - bytes)
        return fail(overLimit(m_limits.maxBytes));
    // Ids are not reused, so a page holding a closed id cannot reach a later resource with it.
    // After 2^32 - 1 ids the counter would wrap; refusing is better than reuse.
    if (m_nextId == 0)
        return fail("no resource ids left");
    auto const id = m_nextId++;
    m_entries.emplace(id, Entry { token.owner, token.page, std::move(resource), bytes });
    m_bytes += bytes;
    return id;
}

Result<std::shared_ptr<Resource const>> ResourceTable::get(ResourceId id) const
{
    std::lock_guard lock(m_lock);
    auto found = m_entries.find(id);
    if (found == m_entries.end())
        return fail(notFound(id));
    // Hands out a shared reference, so the resource outlives a close() that comes while the caller
    // still uses it.
    return found->second.resource;
}

Result<void> ResourceTable::close(ResourceId id, PageToken const& closer)
{
    return closeWhere(id, &closer);
}

Result<void> ResourceTable::close(ResourceId id)
{
    return closeWhere(id, nullptr);
}

// A null `closer` skips the ownership check. Finding and erasing happen under one lock, so of two
// threads closing the same id only one gets to call closed().
Result<void> ResourceTable::closeWhere(ResourceId id, PageToken const* closer)
{
    std::shared_ptr<Resource const> released;
    {
        std::lock_guard lock(m_lock);
        auto found = m_entries.find(id);
        if (found == m_entries.end())
            return fail(notFound(id));
        auto const& entry = found->second;
        // The label alone is not enough: after a reload the web view has the same label but
        // another page number.
        if (closer && (entry.owner.webViewLabel != closer->owner.webViewLabel || entry.page != closer->page))
            return fail("resource id " + std::to_string(id) + " belongs to another page");
        // Takes off the recorded count, not a fresh byteSize(), which may have changed since and
        // would make the total drift.
        m_bytes -= entry.bytes;
        released = std::move(found->second.resource);
        m_entries.erase(found);
    }
    // Outside the lock: letting go may change other resources, and gives the memory back.
    released->closed();
    return {};
}

Result<void> ResourceTable::grow(ResourceId id, std::size_t bytes)
{
    std::lock_guard lock(m_lock);
    auto found = m_entries.find(id);
    if (found == m_entries.end())
        return fail(notFound(id));
    if (bytes > m_limits.maxBytes || m_bytes > m_limits.maxBytes - bytes)
        return fail(overLimit(m_limits.maxBytes));
    // Raises the entry along with the total, so a close before recount() takes the reserved bytes
    // off too. If an entry of 100 grows by 50 and recount() then finds 130, the total ends 30
    // higher.
    found->second.bytes += bytes;
    m_bytes += bytes;
    return {};
}

void ResourceTable::recount(ResourceId id)
{
    std::lock_guard lock(m_lock);
    auto found = m_entries.find(id);
    if (found == m_entries.end())
        return;
    // Called with the lock held, so a byteSize() that called back into this table would deadlock.
    auto const bytes = found->second.resource->byteSize();
    m_bytes = m_bytes - found->second.bytes + bytes;
    found->second.bytes = bytes;
}

template<typename Owns>
std::size_t ResourceTable::releaseWhere(Owns owns)
{
    std::vector<std::shared_ptr<Resource const>> released;
    {
        std::lock_guard lock(m_lock);
        // Raising the number in the same locked step as the removal leaves no gap in which an old
        // token could still add. The rows themselves stay, since a new row would start at 0 again
        // and could match an old token.
        for (auto& [webViewLabel, page] : m_pages) {
            if (owns(WebViewIdentity { page.windowLabel, webViewLabel }))
                ++page.number;
        }
        for (auto entry = m_entries.begin(); entry != m_entries.end();) {
            if (!owns(entry->second.owner)) {
                ++entry;
                continue;
            }
            m_bytes -= entry->second.bytes;
            released.push_back(std::move(entry->second.resource));
            // erase() returns the next entry, which is why the loop header does not advance.
            entry = m_entries.erase(entry);
        }
    }
    // Their memory is given back here, outside the lock.
    return released.size();
}

std::size_t ResourceTable::releaseWebView(std::string_view webViewLabel)
{
    return releaseWhere([webViewLabel](WebViewIdentity const& owner) { return owner.webViewLabel == webViewLabel; });
}

std::size_t ResourceTable::releaseWindow(std::string_view windowLabel)
{
    return releaseWhere([windowLabel](WebViewIdentity const& owner) { return owner.windowLabel == windowLabel; });
}

std::size_t ResourceTable::size() const
{
    std::lock_guard lock(m_lock);
    return m_entries.size();
}

std::size_t ResourceTable::byteSize() const
{
    std::lock_guard lock(m_lock);
    // The sum of recorded counts: a resource's own change shows only after grow() or recount().
    return m_bytes;
}

}
