#pragma once

#include "core/error.h"
#include "shell/application_context.h"
#include "shell/platform.h"

#include "bridge/command_handler.h"
#include "bridge/plugin.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::shell {

class Application;

// Collects what the application adds to the shell before it runs.
class ApplicationBuilder {
public:
    using SetupHook = std::function<void(Application&)>;
    using PlatformFactory = Result<std::unique_ptr<Platform>> (*)();

    // `createPlatform` initialises the toolkit when the application is run.
    explicit ApplicationBuilder(PlatformFactory createPlatform);

    // Registers a plugin; plugins are asked and injected in registration order.
    ApplicationBuilder& plugin(std::shared_ptr<bridge::Plugin>);

    // The windows use the engine's simulated microphone and camera. Test builds only.
    ApplicationBuilder& useMockCaptureDevices();
    // The windows give up on a load that has no response and retry a failed one on `timing`
    // instead of the application's own: a test build's tests of a stalled or failing service
    // then wait seconds rather than minutes. Test builds only.
    ApplicationBuilder& loadRecoveryTiming(RecoveryTiming timing);
    // A script every page runs before the bridge's own scripts take what they use from the
    // page's globals: end-to-end builds watch the transport with one. Test builds only; a
    // shipped build must never have one, since it would see the invoke key.
    ApplicationBuilder& pageScriptBeforeBridge(std::string script);
    // The application's own commands ("greet"), set up like a plugin's when the application
    // starts: `setUp` fills the table that answers every command without the "plugin:" prefix,
    // and may keep the host and add page scripts. Replaces the previous one; without one every
    // application command is answered as not found.
    using ApplicationCommands = std::function<void(bridge::PluginSetup&)>;
    ApplicationBuilder& applicationCommands(ApplicationCommands setUp);

    // What the context menu's "Open Link in Browser" and "Open Image in Browser" hand their
    // address to. Without one the menus do not offer them.
    ApplicationBuilder& openInBrowserWith(DesktopOpener);

    // Runs after the windows are created and before the event loop starts, on the main thread.
    ApplicationBuilder& setup(SetupHook);

    // Makes the invoke key, builds the application from `context`, runs the event loop and ends
    // the process with the loop's exit code; a launch while another process of the user runs the
    // application asks that one to reopen and ends with status 0 instead. Comes back only with an
    // error (no entropy for the invoke key, or the toolkit or a window could not be set up).
    Result<void> run(ApplicationContext context);

private:
    PlatformFactory m_createPlatform;
    std::vector<SetupHook> m_setupHooks;
    std::vector<std::shared_ptr<bridge::Plugin>> m_plugins;
    bool m_mockCaptureDevices = false;
    RecoveryTiming m_loadRecoveryTiming;
    std::string m_scriptBeforeBridge;
    ApplicationCommands m_applicationCommands;
    DesktopOpener m_desktopOpener;
};

}
