#pragma once

#include "bridge/plugin.h"
#include "plugins/opener/base_directories.h"
#include "plugins/opener/file_system_scope.h"
#include "plugins/opener/launcher.h"

#include <memory>
#include <optional>
#include <string>

namespace quorvel::plugins::opener {

// Whether links that page script would open in another window are handed to the opener.
enum class LinkClicks { LeftToTheWebView, TakenOver };

struct OpenerSettings {
    LinkClicks linkClicks = LinkClicks::LeftToTheWebView;
    // The programs that open things; only test builds change them.
    LauncherPrograms launcher;
    // The plugin setting "requireLiteralLeadingDot": whether a wildcard of a path entry may match
    // a file name's leading dot. Absent means it may not, so "$HOME/*" does not reach ~/.ssh.
    std::optional<bool> requireLiteralLeadingDot;
};

// The opener ("plugin:opener|…"): open_url and open_path hand a URL or a file to the desktop's
// default handler or to a named application, reveal_item_in_dir shows files in the file manager.
// Each runs as a task on the host's workers, since starting a program and asking the file
// manager block. What may be opened is decided by the scope entries of access control, read
// with scope_entry.h.
class OpenerPlugin final : public bridge::Plugin {
public:
    explicit OpenerPlugin(OpenerSettings = {});

    std::string const& name() const override;
    void setUp(bridge::PluginSetup&) override;

private:
    struct State;
    OpenerSettings m_settings;
    std::shared_ptr<State const> m_state;
};

}
