/*
 * Hands out "0", "1" and so on from an atomic counter, so concurrent callers get different values.
 */
#include "bridge/menu/menu_identifier.h"

#include <atomic>
#include <cstdint>

namespace quorvel::bridge {

std::string nextMenuIdentifier()
{
    static std::atomic<std::uint64_t> counter { 0 };
    return std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

}
