/*
 * Replaces the tray's status area in tests with one that only records. Each call to show adds a
 * record to a list shared with the test, and the item it returns notes later changes and its own
 * destruction in that same record.
 */
#pragma once

#include "plugins/tray/tray_icon.h"

#include <memory>
#include <vector>

namespace quorvel::test {

// An icon as the fake status area shows it: what it was given, what it was told and whether it
// is still shown.
struct ShownIcon {
    std::shared_ptr<plugins::tray::TrayIconState const> state;
    plugins::tray::StatusItemHandlers handlers;
    std::vector<plugins::tray::TrayChange> changes;
    bool shown = true;
};

class FakeStatusArea final : public plugins::tray::StatusArea {
public:
    // The list must not be null, because show writes through it unchecked.
    explicit FakeStatusArea(std::shared_ptr<std::vector<std::shared_ptr<ShownIcon>>> icons)
        : m_icons(std::move(icons))
    {
    }

    std::unique_ptr<plugins::tray::StatusItem> show(std::shared_ptr<plugins::tray::TrayIconState const> state, plugins::tray::StatusItemHandlers handlers) override
    {
        auto icon = std::make_shared<ShownIcon>(ShownIcon { std::move(state), std::move(handlers), {}, true });
        // List and item share the record, so it can still be inspected after the item is gone.
        m_icons->push_back(icon);
        return std::make_unique<Item>(icon);
    }

private:
    class Item final : public plugins::tray::StatusItem {
    public:
        explicit Item(std::shared_ptr<ShownIcon> icon)
            : m_icon(std::move(icon))
        {
        }
        // Destroying the item is what takes the icon down; the record stays in the list with its
        // changes.
        ~Item() override { m_icon->shown = false; }
        void changed(plugins::tray::TrayChange what) override { m_icon->changes.push_back(what); }

    private:
        std::shared_ptr<ShownIcon> m_icon;
    };

    std::shared_ptr<std::vector<std::shared_ptr<ShownIcon>>> m_icons;
};

}
