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

ApplicationBuilder& ApplicationBuilder::commandHandler(std::shared_ptr<bridge::CommandHandler> handler)
{
    m_commandHandler = std::move(handler);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::setup(SetupHook hook)
{
    m_setupHooks.push_back(std::move(hook));
    return *this;
}

Result<void> ApplicationBuilder::run(ApplicationContext context)
{
    auto invokeKey = InvokeKey::generate();
    if (!invokeKey)
        return std::unexpected(invokeKey.error());
    auto platform = m_createPlatform();
    if (!platform)
        return std::unexpected(platform.error());

    // A second launch hands over to the running instance and ends with status 0 before it
    // creates anything that could touch the website data store.
    Application* running = nullptr;
    auto const role = (*platform)->claimSingleInstance(context.config.identifier,
        [&running](bool hasVisibleWindows) { return running && running->reopenRequested(hasVisibleWindows); });
    if (role == InstanceRole::Secondary) {
        platform->reset();
        std::fflush(nullptr);
        std::exit(0);
    }

    int exitCode = 0;
    {
        Application application(**platform, std::move(context), std::move(*invokeKey), std::move(m_plugins), std::move(m_commandHandler));
        running = &application;
        application.installDefaultMenu();
        if (m_mockCaptureDevices)
            application.useMockCaptureDevices();
        if (auto created = application.createWindows(); !created)
            return created;
        for (auto const& hook : m_setupHooks)
            hook(application);
        exitCode = (*platform)->runEventLoop();
        running = nullptr;
        application.closeAllWindows();
    }
    platform->reset();
    std::fflush(nullptr);
    std::exit(exitCode);
}

}
