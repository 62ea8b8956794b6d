// The application as shipped, plus a plugin whose page script probes every command from pages of
// the local asset scheme (access_probe.js).
#include "app/run.h"
#include "shell/application_builder.h"

#include <memory>
#include <string>

extern char const* const kAccessProbeScript;

namespace {

class AccessProbe final : public quorvel::bridge::Plugin {
public:
    std::string const& name() const override { return m_name; }
    void setUp(quorvel::bridge::PluginSetup& setup) override { setup.addPageScript(kAccessProbeScript); }

private:
    std::string m_name = "e2e_access_probe";
};

}

int main()
{
    quorvel::runWith([](quorvel::shell::ApplicationBuilder& builder) {
        builder.plugin(std::make_shared<AccessProbe>());
    });
}
