// The application as shipped, with the opener's launcher pointed at the test's recorder, plus a
// plugin whose page script runs the invocations the fixture lists from pages of the local asset
// scheme and reports their answers and where the page's links are (opener_probe.js).
#include "bridge/ipc/page_scripts.h"
#include "e2e_settings.h"
#include "shell/application_builder.h"
#include "tests/e2e/opener_probe_script.h"

#include <memory>
#include <string>

namespace {

class OpenerProbe final : public quorvel::bridge::Plugin {
public:
    std::string const& name() const override { return m_name; }
    void setUp(quorvel::bridge::PluginSetup& setup) override
    {
        auto const script = quorvel::e2e::probeScript("opener_probe");
        setup.addPageScript(quorvel::e2e::withFixturePort(script));
    }

private:
    std::string m_name = "e2e_opener_probe";
};

}

int main()
{
    quorvel::runWith(quorvel::e2e::settingsFromEnvironment(), [](quorvel::shell::ApplicationBuilder& builder) {
        builder.plugin(std::make_shared<OpenerProbe>());
    });
}
