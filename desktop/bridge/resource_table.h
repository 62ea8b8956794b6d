#pragma once

#include "bridge/web_view_identity.h"
#include "core/error.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::bridge {

// A resource's number as pages hold it. Never 0, never reused during a run.
using ResourceId = std::uint32_t;

// A native object a page holds by number (an image, for example).
class Resource {
public:
    virtual ~Resource() = default;
    // The memory the resource holds, counted against the table's byte limit. A resource that
    // grows after it was added tells the table through grow() and recount().
    virtual std::size_t byteSize() const = 0;
    // Its id was closed: whatever the id alone kept alive goes. A menu item leaves the menu it
    // sits in, for example, where no page could name it any more. Not called when the page that
    // made it is replaced.
    virtual void closed() const { }
};

// The page a web view showed when a resource was asked for. A page that has been replaced, or
// whose window is gone, can no longer add resources.
struct PageToken {
    WebViewIdentity owner;
    std::uint64_t page = 0;
};

struct ResourceLimits {
    std::size_t maxEntries = 1024;
    std::size_t maxBytes = std::size_t(256) << 20;
};

// The application's resources under numeric ids. Pages may create them without end, so the table
// is bounded in entries and in bytes, and each entry is released with the page that created it.
// Any thread.
class ResourceTable {
public:
    explicit ResourceTable(ResourceLimits limits = {});

    ResourceTable(ResourceTable const&) = delete;
    ResourceTable& operator=(ResourceTable const&) = delete;

    // The page `owner` shows now: taken when a page asks for a resource, handed to add() when
    // the resource is made, possibly later and on another thread.
    PageToken currentPage(WebViewIdentity owner);

    // Files `resource` under a new id, owned by the page of `token`. Fails when that page has
    // been replaced or its window is gone: nobody could close it any more.
    Result<ResourceId> add(PageToken const& token, std::shared_ptr<Resource const> resource);

    Result<std::shared_ptr<Resource const>> get(ResourceId) const;

    // The resource as a `T`; `kind` names T in the error ("an image").
    template<typename T>
    Result<std::shared_ptr<T const>> get(ResourceId id, std::string_view kind) const
    {
        auto resource = get(id);
        if (!resource)
            return std::unexpected(resource.error());
        auto typed = std::dynamic_pointer_cast<T const>(*resource);
        if (!typed)
            return fail("resource id " + std::to_string(id) + " is not " + std::string(kind));
        return typed;
    }

    // Releases one resource of any kind for the page of `closer`, which must be the page that
    // made it: another page's resource stays. Holders of a reference keep theirs until they let
    // go.
    Result<void> close(ResourceId, PageToken const& closer);
    // Releases one resource whoever made it: for the native side's own bookkeeping.
    Result<void> close(ResourceId);

    // A resource about to grow by up to `bytes`: counts them first, failing (counting nothing)
    // when the table would then hold more than its byte limit, so that a resource cannot grow
    // past the limit after it was added. recount() afterwards counts what it holds then.
    Result<void> grow(ResourceId, std::size_t bytes);
    // Counts again what the resource under `id` holds, after a change; nothing for an unknown id.
    void recount(ResourceId);

    // Releases every resource the pages of the web view labelled `webViewLabel`, or of the
    // window labelled `windowLabel`, created, and ends those pages; returns how many resources.
    std::size_t releaseWebView(std::string_view webViewLabel);
    std::size_t releaseWindow(std::string_view windowLabel);

    std::size_t size() const;
    std::size_t byteSize() const;

private:
    template<typename Owns>
    std::size_t releaseWhere(Owns);
    Result<void> closeWhere(ResourceId, PageToken const* closer);

    struct Entry {
        WebViewIdentity owner;
        std::uint64_t page = 0;
        std::shared_ptr<Resource const> resource;
        std::size_t bytes = 0;
    };

    ResourceLimits const m_limits;
    mutable std::mutex m_lock;
    std::map<ResourceId, Entry> m_entries;
    // The current page of each web view that asked for resources, and its window.
    struct Page {
        std::string windowLabel;
        std::uint64_t number = 0;
    };
    std::map<std::string, Page, std::less<>> m_pages;
    std::size_t m_bytes = 0;
    ResourceId m_nextId = 1;
};

}
