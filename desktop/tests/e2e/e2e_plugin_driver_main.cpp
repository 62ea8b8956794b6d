// The application as shipped, plus a plugin whose page script runs the invocations an end-to-end
// test serves from pages of the local asset scheme (plugin_driver.js).
#include "e2e_settings.h"
#include "shell/application_builder.h"

#include <memory>
#include <string>

extern char const* const kPluginDriverScript;

namespace {

class PluginDriver final : public quorvel::bridge::Plugin {
public:
    std::string const& name() const override { return m_name; }
    void setUp(quorvel::bridge::PluginSetup& setup) override { setup.addPageScript(quorvel::e2e::withFixturePort(kPluginDriverScript)); }

private:
    std::string m_name = "e2e_plugin_driver";
};

}

int main()
{
    quorvel::runWith(quorvel::e2e::settingsFromEnvironment(), [](quorvel::shell::ApplicationBuilder& builder) {
        builder.plugin(std::make_shared<PluginDriver>());
    });
}
