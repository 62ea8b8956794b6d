#pragma once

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
    // The memory the resource holds, counted against the table's byte limit.
    virtual std::size_t byteSize() const = 0;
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

    // Files `resource` under a new id, owned by the page in the web view labelled `owner`.
    Result<ResourceId> add(std::string owner, std::shared_ptr<Resource const> resource);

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

    // Releases one resource of any kind. Holders of a reference keep theirs until they let go.
    Result<void> close(ResourceId);

    // Releases every resource the page in `owner` created; returns how many.
    std::size_t releaseOwner(std::string_view owner);

    std::size_t size() const;
    std::size_t byteSize() const;

private:
    struct Entry {
        std::string owner;
        std::shared_ptr<Resource const> resource;
        std::size_t bytes = 0;
    };

    ResourceLimits const m_limits;
    mutable std::mutex m_lock;
    std::map<ResourceId, Entry> m_entries;
    std::size_t m_bytes = 0;
    ResourceId m_nextId = 1;
};

}
