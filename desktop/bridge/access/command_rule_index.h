#pragma once

#include "bridge/access/command_grant.h"
#include "bridge/access/resolved_command_table.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace quorvel::bridge {

// The allowed and denied grants of one command.
struct CommandRules {
    std::span<CommandGrant const> allowed;
    std::span<CommandGrant const> denied;
};

// Every command of a resolved table with its rules, for one lookup per access check. Built once
// from the table, whose names and grants it points into, and only read afterwards: an open-
// addressed table at most half full, so a lookup is one hash and, nearly always, one comparison.
// Page-chosen names only ever look up; nothing a page sends is inserted.
class CommandRuleIndex {
public:
    explicit CommandRuleIndex(ResolvedCommandTable const&);

    CommandRules const* find(std::string_view command) const;

private:
    struct Slot {
        std::string_view command;
        std::size_t hash = 0;
        CommandRules rules;
        bool used = false;
    };

    Slot& slotFor(std::string_view command, std::size_t hash);

    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
};

}
