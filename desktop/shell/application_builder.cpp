/*
 * Gathers start-up choices through chained setters, then spends them in one blocking run. The
 * setters only store; run makes the invoke key and the platform, settles whether this process is
 * the first instance, builds the application, applies the stored choices and enters the event
 * loop. Plugins, commands, page script and opener are moved out on the way, so a builder serves a
 * single run.
 */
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

ApplicationBuilder& ApplicationBuilder::pageScriptBeforeBridge(std::string script)
{
    m_scriptBeforeBridge = std::move(script);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::useMockCaptureDevices()
{
    m_mockCaptureDevices = true;
    return *this;
}

ApplicationBuilder& ApplicationBuilder::loadRecoveryTiming(RecoveryTiming timing)
{
    m_loadRecoveryTiming = timing;
    return *this;
}

ApplicationBuilder& ApplicationBuilder::applicationCommands(ApplicationCommands setUp)
{
    m_applicationCommands = std::move(setUp);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::openInBrowserWith(DesktopOpener opener)
{
    m_desktopOpener = std::move(opener);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::setup(SetupHook hook)
{
    // Hooks add up and run in the order they were added; a second call does not replace the first.
    m_setupHooks.push_back(std::move(hook));
    return *this;
}

Result<void> ApplicationBuilder::run(ApplicationContext context)
{
    QUORVEL_TRY(auto invokeKey, InvokeKey::generate());
    QUORVEL_TRY(auto platform, m_createPlatform());

    // A second launch hands over to the running instance and ends with status 0 before it
    // creates anything that could touch the website data store.
    Application* running = nullptr;
    // The callback holds `running` by reference: while that is null, a reopen request is answered
    // false.
    auto const role = platform->claimSingleInstance(context.config.identifier,
        [&running](bool hasVisibleWindows) { return running && running->reopenRequested(hasVisibleWindows); });
    if (role == InstanceRole::Secondary) {
        // std::exit does not unwind this stack, so the platform has to be destroyed by hand.
        platform.reset();
        std::fflush(nullptr);
        std::exit(0);
    }

    // The block destroys the application before the platform, which it holds by reference.
    int exitCode = 0;
    {
        Application application(*platform, std::move(context), std::move(invokeKey), std::move(m_plugins), std::move(m_applicationCommands));
        running = &application;
        QUORVEL_CHECK(application.setUpPlugins());
        application.installDefaultMenu();
        if (m_mockCaptureDevices)
            application.useMockCaptureDevices();
        // Needs no condition: without a builder call this is a default RecoveryTiming, as the
        // application's own is.
        application.setLoadRecoveryTiming(m_loadRecoveryTiming);
        if (!m_scriptBeforeBridge.empty())
            application.setPageScriptBeforeBridge(std::move(m_scriptBeforeBridge));
        application.openInBrowserWith(std::move(m_desktopOpener));
        QUORVEL_CHECK(application.createWindows());
        for (auto const& hook : m_setupHooks)
            hook(application);
        application.raiseReady();
        exitCode = platform->runEventLoop();
        // Cleared before the Exit listeners run, so a reopen request from here on never reaches
        // the closing application.
        running = nullptr;
        application.raiseExit();
        // Workers joined and posting closed before the windows and the platform go: an answer
        // still on its way from another thread then finds nothing to post into.
        application.shutdown();
    }
    platform.reset();
    std::fflush(nullptr);
    std::exit(exitCode);
}

}
