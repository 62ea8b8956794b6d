/*
 * Stores commands as type-erased handlers in a vector and finds them by a linear search on the
 * exact name. The templates in the header wrap argument reading and answering into each stored
 * function, so dispatch here only has to pick one.
 */
#include "bridge/command_table.h"

#include <algorithm>

namespace quorvel::bridge {

CommandTable::CommandTable(WorkerRunner runOnWorker)
    : m_runOnWorker(std::move(runOnWorker))
{
}

void CommandTable::insert(std::string name, Erased run)
{
    // A second registration replaces the first, so a name always runs exactly one handler.
    auto existing = std::ranges::find(m_entries, name, &Entry::name);
    // Replacing in place keeps the command's original position in names().
    if (existing != m_entries.end())
        existing->run = std::move(run);
    else
        m_entries.push_back({ std::move(name), std::move(run) });
}

bool CommandTable::contains(std::string_view name) const
{
    return std::ranges::find(m_entries, name, &Entry::name) != m_entries.end();
}

std::vector<std::string> CommandTable::names() const
{
    std::vector<std::string> names;
    names.reserve(m_entries.size());
    for (auto const& entry : m_entries)
        names.push_back(entry.name);
    return names;
}

bool CommandTable::handle(Invocation& invocation)
{
    auto entry = std::ranges::find(m_entries, invocation.command, &Entry::name);
    if (entry == m_entries.end())
        return false;
    // The handler must not register commands on this table while it runs, since growing the vector
    // moves the entry being executed.
    entry->run(invocation);
    return true;
}

}
