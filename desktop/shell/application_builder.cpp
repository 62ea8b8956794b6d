#include "shell/application_builder.h"

#include "shell/application.h"

#include <cstdio>
#include <cstdlib>

namespace quorvel::shell {

ApplicationBuilder::ApplicationBuilder(PlatformFactory createPlatform)
    : m_createPlatform(createPlatform)
{
}

ApplicationBuilder& ApplicationBuilder::plugin(std::shared_ptr<bridge::Plugin> plugin)
{
    m_plugins.push_back(std::move(plugin));
    return *this;
}

ApplicationBuilder& ApplicationBuilder::useMockCaptureDevices()
{
    m_mockCaptureDevices = true;
    return *this;
}

ApplicationBuilder& ApplicationBuilder::applicationCommands(ApplicationCommands setUp)
{
    m_applicationCommands = std::move(setUp);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::setup(SetupHook hook)
{
    m_setupHooks.push_back(std::move(hook));
    return *this;
}

Result<void> ApplicationBuilder::run(ApplicationContext context)
{
    QUORVEL_TRY(auto invokeKey, InvokeKey::generate());
    QUORVEL_TRY(auto platform, m_createPlatform());

    int exitCode = 0;
    {
        Application application(*platform, std::move(context), std::move(invokeKey), std::move(m_plugins), std::move(m_applicationCommands));
        QUORVEL_CHECK(application.setUpPlugins());
        application.installDefaultMenu();
        if (m_mockCaptureDevices)
            application.useMockCaptureDevices();
        QUORVEL_CHECK(application.createWindows());
        for (auto const& hook : m_setupHooks)
            hook(application);
        exitCode = platform->runEventLoop();
        // Workers joined and posting closed before the windows and the platform go: an answer
        // still on its way from another thread then finds nothing to post into.
        application.shutdown();
    }
    platform.reset();
    std::fflush(nullptr);
    std::exit(exitCode);
}

}
