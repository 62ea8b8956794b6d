#pragma once

#include "bridge/plugin.h"
#include "plugins/path/base_directories.h"

#include <string>

namespace quorvel::plugins::path {

// The path plugin ("plugin:path|…"): POSIX path arithmetic and the standard directories, and the
// page script that puts the path constants on the bridge object. The example later plugins copy:
// pure functions in their own files (path_arithmetic.h, base_directories.h), and here only the
// command table that reads the arguments and calls them.
class PathPlugin final : public bridge::Plugin {
public:
    // `environment` answers the standard directories; the default reads this process's.
    explicit PathPlugin(BaseDirectoryEnvironment environment = BaseDirectoryEnvironment::fromProcess());

    std::string const& name() const override;
    void setUp(bridge::PluginSetup&) override;

private:
    BaseDirectoryEnvironment m_environment;
};

}
