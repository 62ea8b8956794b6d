// The application as shipped, plus a plugin whose page script probes every command from pages of
// the local asset scheme (access_probe.js), and the transport watch (transport_watch.js) through
// which the probe keeps the bridge from the scheme for its second round.
#include "e2e_settings.h"
#include "shell/application_builder.h"
#include "tests/e2e/transport_watch_script.h"

#include <memory>
#include <string>

extern char const* const kAccessProbeScript;

namespace {

class AccessProbe final : public quorvel::bridge::Plugin {
public:
    std::string const& name() const override { return m_name; }
    void setUp(quorvel::bridge::PluginSetup& setup) override { setup.addPageScript(quorvel::e2e::withFixturePort(kAccessProbeScript)); }

private:
    std::string m_name = "e2e_access_probe";
};

}

int main()
{
    quorvel::runWith(quorvel::e2e::settingsFromEnvironment(), [](quorvel::shell::ApplicationBuilder& builder) {
        builder.pageScriptBeforeBridge(std::string(quorvel::e2e::watchScript("transport_watch")));
        builder.plugin(std::make_shared<AccessProbe>());
    });
}
