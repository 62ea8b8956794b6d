#pragma once

#include "bridge/access/command_grant.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace quorvel::bridge {

// The grants that allowed one invocation, in stored order. They point into the authority's
// table, which never changes and lives as long as the authority. A command has one grant per
// capability that names it, so the few an invocation keeps are held in place: checking access
// allocates nothing unless more than kInline grants apply.
class AccessGrants {
public:
    using value_type = CommandGrant const*;
    using const_iterator = value_type const*;
    using iterator = const_iterator;

    static constexpr std::size_t kInline = 4;

    AccessGrants() = default;
    AccessGrants(AccessGrants const& other) { *this = other; }
    AccessGrants& operator=(AccessGrants const& other)
    {
        if (this != &other) {
            std::copy_n(other.m_inline.begin(), std::min(other.m_size, kInline), m_inline.begin());
            m_size = other.m_size;
            m_spilled = other.m_spilled;
        }
        return *this;
    }
    // A moved-from list is empty.
    AccessGrants(AccessGrants&& other) noexcept { *this = std::move(other); }
    AccessGrants& operator=(AccessGrants&& other) noexcept
    {
        if (this != &other) {
            std::copy_n(other.m_inline.begin(), std::min(other.m_size, kInline), m_inline.begin());
            m_size = std::exchange(other.m_size, 0);
            m_spilled = std::move(other.m_spilled);
            other.m_spilled.clear();
        }
        return *this;
    }

    void push_back(value_type grant)
    {
        if (m_size < kInline) {
            m_inline[m_size++] = grant;
            return;
        }
        if (m_size == kInline)
            m_spilled.assign(m_inline.begin(), m_inline.end());
        m_spilled.push_back(grant);
        ++m_size;
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const_iterator begin() const { return m_size > kInline ? m_spilled.data() : m_inline.data(); }
    const_iterator end() const { return begin() + m_size; }
    value_type front() const { return *begin(); }
    value_type back() const { return begin()[m_size - 1]; }
    value_type operator[](std::size_t index) const { return begin()[index]; }

    friend bool operator==(AccessGrants const& a, AccessGrants const& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

private:
    // Only the first min(m_size, kInline) are set.
    std::array<value_type, kInline> m_inline;
    std::size_t m_size = 0;
    // Every grant, once there are more than kInline.
    std::vector<value_type> m_spilled;
};

}
