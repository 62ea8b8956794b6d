/*
 * Keeps two running totals under one mutex: take adds an invocation's share to both or to neither,
 * and the ticket's destructor subtracts the same share again.
 */
#include "bridge/ipc/in_flight_limit.h"

#include <utility>

namespace quorvel::bridge {

InFlightLimit::Ticket::Ticket(std::shared_ptr<InFlightLimit> owner, std::size_t bytes)
    : m_owner(std::move(owner))
    , m_bytes(bytes)
{
}

// A moved-from ticket has a null owner, so a share is given back once, by the ticket that ended up
// with it.
InFlightLimit::Ticket::~Ticket()
{
    if (m_owner)
        m_owner->release(m_bytes);
}

std::shared_ptr<InFlightLimit> InFlightLimit::create(Limits limits)
{
    return std::make_shared<InFlightLimit>(limits);
}

std::optional<InFlightLimit::Ticket> InFlightLimit::take(std::shared_ptr<InFlightLimit> const& limit, std::size_t bodyBytes)
{
    {
        // Test and increment share one lock, so two threads cannot both claim the last place.
        std::lock_guard guard(limit->m_lock);
        if (limit->m_invocations + 1 > limit->m_limits.invocations || limit->m_bodyBytes + bodyBytes > limit->m_limits.bodyBytes)
            return std::nullopt;
        ++limit->m_invocations;
        limit->m_bodyBytes += bodyBytes;
    }
    return Ticket(limit, bodyBytes);
}

std::size_t InFlightLimit::invocations() const
{
    std::lock_guard guard(m_lock);
    return m_invocations;
}

std::size_t InFlightLimit::bodyBytes() const
{
    std::lock_guard guard(m_lock);
    return m_bodyBytes;
}

void InFlightLimit::release(std::size_t bytes)
{
    std::lock_guard guard(m_lock);
    --m_invocations;
    m_bodyBytes -= bytes;
}

}
