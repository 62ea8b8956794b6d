/*
 * Builds a hash table from command names to their allowed and denied grants, and looks names up in
 * it. `slotFor` and `find` must probe in the same order from the same hash, or stored commands
 * would be missed.
 */
#include "bridge/access/command_rule_index.h"

#include <bit>

namespace quorvel::bridge {

CommandRuleIndex::CommandRuleIndex(ResolvedCommandTable const& table)
{
    std::size_t const names = table.allowed.size() + table.denied.size();
    // Three names give bit_ceil(7) = 8 slots and mask 7. The power of two lets the mask wrap the
    // probe, and the + 1 leaves one free slot even for an empty table.
    m_slots.resize(std::bit_ceil(2 * names + 1));
    m_mask = m_slots.size() - 1;
    for (auto const& [command, grants] : table.allowed)
        slotFor(command, std::hash<std::string_view> {}(command)).rules.allowed = grants;
    // A command already in the allowed list gets its existing slot back, so both lists end up in
    // one entry.
    for (auto const& [command, grants] : table.denied)
        slotFor(command, std::hash<std::string_view> {}(command)).rules.denied = grants;
}

CommandRuleIndex::Slot& CommandRuleIndex::slotFor(std::string_view command, std::size_t hash)
{
    for (std::size_t at = hash & m_mask;; at = (at + 1) & m_mask) {
        auto& slot = m_slots[at];
        if (!slot.used) {
            slot.command = command;
            slot.hash = hash;
            slot.used = true;
            return slot;
        }
        if (slot.hash == hash && slot.command == command)
            return slot;
    }
}

CommandRules const* CommandRuleIndex::find(std::string_view command) const
{
    std::size_t const hash = std::hash<std::string_view> {}(command);
    // At least half the slots are free, so the probe ends.
    for (std::size_t at = hash & m_mask;; at = (at + 1) & m_mask) {
        auto const& slot = m_slots[at];
        if (!slot.used)
            return nullptr;
        if (slot.hash == hash && slot.command == command)
            return &slot.rules;
    }
}

}
