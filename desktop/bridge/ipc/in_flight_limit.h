#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel::bridge {

// Bounds what one web view has handed the bridge and not yet been answered for: the number of
// invocations and the bytes of their bodies. A page that sends faster than its commands answer is
// told so at once instead of piling work and memory up in the application.
class InFlightLimit {
public:
    struct Limits {
        std::size_t invocations = 0;
        std::size_t bodyBytes = 0;
    };

    // One invocation's share; returned when the last copy goes, on whichever thread that is.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&&) noexcept = default;
        Ticket& operator=(Ticket&&) noexcept = default;
        Ticket(Ticket const&) = delete;
        Ticket& operator=(Ticket const&) = delete;
        ~Ticket();

    private:
        friend class InFlightLimit;
        Ticket(std::shared_ptr<InFlightLimit> owner, std::size_t bytes);

        std::shared_ptr<InFlightLimit> m_owner;
        std::size_t m_bytes = 0;
    };

    static std::shared_ptr<InFlightLimit> create(Limits);

    // A ticket for one more invocation whose body holds `bodyBytes`, or nothing when that would go
    // over either limit.
    static std::optional<Ticket> take(std::shared_ptr<InFlightLimit> const&, std::size_t bodyBytes);

    std::size_t invocations() const;
    std::size_t bodyBytes() const;

    explicit InFlightLimit(Limits limits)
        : m_limits(limits)
    {
    }

private:
    void release(std::size_t bytes);

    Limits const m_limits;
    mutable std::mutex m_lock;
    std::size_t m_invocations = 0;
    std::size_t m_bodyBytes = 0;
};

}
