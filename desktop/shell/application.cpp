/*
 * Ties the platform, the plugins and the page bridge together and carries windows from description
 * to destruction. setUpPlugins gathers commands and page scripts and then builds the bridge;
 * createWindows sees to that before createWindow lists a window and has the platform build its
 * native side. From then on the native side calls back through the installed handlers, which look
 * windows up by label, since one may have gone meanwhile. Destroyed windows move from m_windows to
 * m_retired and are freed later; shutdown empties both.
 */
#include "shell/application.h"

#include "bridge/command_catalogue.h"
#include "core/local_asset_scheme.h"
#include "core/reserved_names.h"
#include "shell/local_asset_handler.h"
#include "shell/menu/default_menu.h"
#include "shell/window.h"
#include "shell/window_settings.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <type_traits>

namespace quorvel::shell {

// What one plugin (or the application's own commands) is given while it is set up.
class Application::Setup final : public bridge::PluginSetup {
public:
    // The command table gets a way to run tasks on the host's worker. That function refers to the
    // host and not to this object, so the table goes on working after the set-up object is gone,
    // as long as the host lives.
    Setup(bridge::PluginHost& host, std::vector<std::string>& scripts)
        : m_host(host)
        , m_commands(std::make_shared<bridge::CommandTable>([&host](std::move_only_function<void()> task) { host.runOnWorker(std::move(task)); }))
        , m_scripts(scripts)
    {
    }

    bridge::PluginHost& host() override { return m_host; }
    bridge::CommandTable& commands() override { return *m_commands; }
    void addPageScript(std::string source) override { m_scripts.push_back(std::move(source)); }

    // Shared, because the dispatcher keeps the table after the set-up object has gone out of
    // scope.
    std::shared_ptr<bridge::CommandTable> table() const { return m_commands; }

private:
    bridge::PluginHost& m_host;
    std::shared_ptr<bridge::CommandTable> m_commands;
    // The application's list, not a copy: scripts of all plugins end up in it in the order they
    // were added.
    std::vector<std::string>& m_scripts;
};

namespace {

// The address a new web view loads first. An application path becomes a local asset address, and
// about:blank becomes no address at all; any other address is passed on in its serialized form.
std::optional<std::string> firstPageUrl(WindowUrl const& url)
{
    return std::visit([](auto const& target) -> std::optional<std::string> {
        using Target = std::decay_t<decltype(target)>;
        if constexpr (std::is_same_v<Target, AppPath>)
            return localAssetUrl(target.path);
        else if (target.url.serialized() == "about:blank")
            return std::nullopt;
        else
            return target.url.serialized();
    }, url);
}

// Pages at this address (and the built-in ones) are local to the application.
Url baseAddress(ConfigurationRecord const& config)
{
    // When frontendDist does not parse as an address, the root of the local asset scheme is the
    // base instead.
    if (auto frontend = Url::parse(config.build.frontendDist))
        return *frontend;
    return *Url::parse(localAssetUrl("/"));
}

}

// The platform is kept by reference, here and in the functions given to the poster and the host,
// so it has to outlive the application.
Application::Application(Platform& platform, ApplicationContext context, InvokeKey invokeKey,
    std::vector<std::shared_ptr<bridge::Plugin>> plugins, ApplicationCommands applicationCommands)
    : m_platform(platform)
    , m_context(std::move(context))
    , m_invokeKey(std::move(invokeKey))
    , m_poster([&platform](MainThreadPoster::Work work) { platform.postToMainThread(std::move(work)); },
          [&platform](MainThreadPoster::Work& work) { return platform.runIfNothingPosted(work); })
    , m_host(m_poster, [&platform] { return platform.isMainThread(); }, m_windows, m_events, platform)
    , m_channels(std::make_shared<bridge::ChannelPlugin>())
    , m_plugins(std::move(plugins))
    , m_applicationCommands(std::move(applicationCommands))
{
    // Both functions run when the host asks, so the name and the menu are made at that time. The
    // second one captures this, so the application must stay at its address.
    m_host.setMenuSource([&platform] { return platform.applicationName(); },
        [this] { return buildDefaultMenu(m_platform, m_context.package); });
    // Put in front, so the channel plugin is set up before the given plugins and also comes first
    // wherever m_plugins is walked.
    m_plugins.insert(m_plugins.begin(), m_channels);
}

Application::~Application()
{
    shutdown();
}

// Stops at the first plugin whose commands do not fit the catalogue. The bridge is built last, so
// a set m_bridge means that set-up ran to its end, which is what createWindows tests.
Result<void> Application::setUpPlugins()
{
    assert(m_platform.isMainThread());
    std::vector<bridge::PluginCommands> pluginCommands;
    for (auto const& plugin : m_plugins) {
        // A fresh object for each plugin keeps the command tables apart, so two plugins may use
        // the same command name; only the list of page scripts is shared.
        Setup setup(m_host, m_pluginScripts);
        plugin->setUp(setup);
        // The channel plugin's fetch is the bridge's own command, outside the catalogue.
        if (plugin->name() != kChannelPluginName && m_context.accessAuthority) {
            // Checks the names a plugin really registered, after its set-up, against the
            // catalogue. Without an access authority there is no catalogue and the check is
            // skipped.
            if (auto known = bridge::checkCommandsInCatalogue(m_context.accessAuthority->catalogue(), plugin->name(), setup.table()->names()); !known)
                return known;
        }
        pluginCommands.push_back({ plugin->name(), setup.table() });
    }
    // Stays null when the application brings no commands of its own; the dispatcher is then given
    // no handler for them.
    std::shared_ptr<bridge::CommandHandler> applicationCommands;
    if (m_applicationCommands) {
        Setup setup(m_host, m_pluginScripts);
        m_applicationCommands(setup);
        applicationCommands = setup.table();
    }
    m_bridge = std::make_unique<bridge::PageBridge>(
        bridge::Dispatcher(m_invokeKey, bridge::OriginClassifier(baseAddress(m_context.config)), m_context.accessAuthority,
            std::move(pluginCommands), std::move(applicationCommands), m_channels->opener()),
        m_poster);
    return {};
}

void Application::installDefaultMenu()
{
    assert(m_platform.isMainThread());
    m_platform.installApplicationMenu(buildDefaultMenu(m_platform, m_context.package));
}

Result<void> Application::createWindows()
{
    // Plugins come first because createWindow puts their page scripts into the web view and
    // connects it to the bridge.
    if (!m_bridge) {
        if (auto setUp = setUpPlugins(); !setUp)
            return setUp;
    }
    for (auto const& description : m_context.config.app.windows) {
        // Left out for now by the configuration; this is no error. A window that fails ends the
        // loop, and those made before it stay.
        if (!description.create)
            continue;
        if (auto created = createWindow(description); !created)
            return created;
    }
    return {};
}

// Order matters here: the handlers are installed and the window is listed before the platform
// builds the native one, so that callbacks arriving during the build find both.
Result<void> Application::createWindow(WindowDescription const& description)
{
    assert(m_platform.isMainThread());
    // Windows and web views are found by label alone, so a second window with the same label could
    // not be told from the first.
    if (m_windows.findWindow(description.label))
        return fail("a window labelled " + description.label + " already exists");
    auto window = std::make_unique<Window>(description.label, m_events, [this](Window& destroyed) { windowDestroyed(destroyed); });
    auto& webView = window->webView();

    // Schemes and script message handlers start empty and are filled in below. The data store is
    // named by the application's identifier, so it has the same name for each window.
    NativeWebViewSpec webViewSpec {
        .label = description.label,
        .url = firstPageUrl(description.url),
        .initializationScripts = initializationScripts(webView.identity(), description),
        .schemes = {},
        .scriptMessageHandlers = {},
        .userAgent = description.userAgent,
        .backgroundColor = description.backgroundColor,
        .dataStoreName = m_context.config.identifier,
        .incognito = description.incognito,
        .javascriptEnabled = !description.javascriptDisabled,
        .visible = description.visible,
        .dragDropEnabled = description.dragDropEnabled,
        .mockCaptureDevices = m_mockCaptureDevices,
        .loadRecoveryTiming = m_loadRecoveryTiming,
    };
    addLocalAssetScheme(webViewSpec.schemes,
        LocalAssetHandler(m_context.assets, m_context.config.app.security, windowOrigin(description.url)));
    installHandlers(webView, description);
    webViewSpec.schemes.push_back(ipcScheme(window->webViewHandle()));
    webViewSpec.scriptMessageHandlers.push_back(ipcMessageHandler(window->webViewHandle()));

    // Ownership moves into m_windows on the next line; this pointer is how the rest of the
    // function reaches the window.
    auto* listed = window.get();
    m_windows.add(std::move(window));
    // The creation events come while the window is being built, before its page can subscribe.
    m_events.deliver({ .windowLabel = description.label, .data = bridge::WindowCreated {} });
    m_events.deliver({ .windowLabel = description.label, .data = bridge::WebViewCreated { description.label } });

    auto windowSpec = nativeWindowSpec(description, m_platform.primaryDisplay());
    windowSpec.icon = m_context.defaultWindowIcon;
    auto native = m_platform.createWindow(windowSpec, std::move(webViewSpec), *listed, listed->webView());
    if (!native) {
        // Takes the window off the list again, so the label is free for another try. The window
        // must not be used after this.
        m_windows.remove(*listed);
        return std::unexpected(native.error());
    }
    listed->adopt(std::move(*native));
    return {};
}

void Application::installHandlers(WebView& webView, WindowDescription const& description)
{
    // A copy that each handler captures by value, so that none of them holds a reference to the
    // web view or its window.
    WebViewIdentity const identity = webView.identity();
    webView.setNavigationHandler([this, identity](std::string const& url) { return navigationDecision(identity, url); });
    webView.setPageLoadHandler([this, identity](PageLoadEvent event, std::string const& url) { pageLoaded(identity, event, url); });
    webView.setTerminationHandler([this, identity] { webProcessTerminated(identity); });
    if (description.dragDropEnabled) {
        webView.setDragDropHandler([this, identity](DragEvent const& event) {
            forwardDragEvent(identity, event);
            // Reported as consumed whatever the listeners make of it, since they run only later,
            // from the posted task.
            return DragDisposition::Consumed;
        });
    }
    // Without an opener no handler is set, so openWithDesktop is reached only when there is one to
    // call.
    if (m_desktopOpener)
        webView.setDesktopOpenHandler([this](std::string const& address) { openWithDesktop(address); });
}

void Application::openWithDesktop(std::string const& address)
{
    // The task owns copies of the opener and the address, because it runs on a worker after this
    // function has returned; it does not touch the application.
    m_host.runOnWorker([opener = m_desktopOpener, address] {
        // The user sees nothing open, so the reason goes to standard error; not the address,
        // which may carry a token.
        if (auto opened = opener(address); !opened) {
            std::fprintf(stderr, "quorvel: could not hand a link to the desktop: %s\n", opened.error().message.c_str());
            std::fflush(stderr);
        }
    });
}

NavigationDecision Application::navigationDecision(WebViewIdentity const& webView, std::string const& url)
{
    // False once the window has left the list; the decision is told so, as the engine may still
    // ask on behalf of a web view that is going away.
    bool const known = m_windows.findWebView(webView.webViewLabel) != nullptr;
    return compositeNavigationDecision(url, webView, m_navigationHook, known, m_plugins);
}

void Application::pageLoaded(WebViewIdentity const& webView, PageLoadEvent event, std::string const& url)
{
    if (event == PageLoadEvent::Started) {
        // The page that held a close back is being replaced, so its hold is dropped with it;
        // otherwise the new page would inherit a close it knows nothing of.
        if (auto* window = m_windows.findWindow(webView.windowLabel))
            window->forgetHeldClose();
    }
    notifyPageLoad(webView, event, url, m_pageLoadHook, m_plugins);
}

void Application::webProcessTerminated(WebViewIdentity const& webView)
{
    for (auto const& plugin : m_plugins)
        plugin->onWebProcessTerminated(webView);
    // A close that the dead page held back can no longer be released by it: asked again, the
    // listeners left decide. Posted, so that the engine's signal has returned before the window
    // may go.
    m_poster.post([this, label = webView.windowLabel] {
        // Looked up again by label, as the window may have been destroyed, or its held close
        // settled, before this task runs.
        auto* window = m_windows.findWindow(label);
        if (window && window->closeHeld())
            window->requestClose();
    });
}

void Application::forwardDragEvent(WebViewIdentity const& webView, DragEvent const& event)
{
    // The toolkit reports the drag in logical pixels; pages get positions in physical ones, as
    // for every other window event.
    double scaleFactor = 1;
    // When the web view is gone or its state cannot be read, the factor stays 1 and the position
    // goes out as the toolkit gave it.
    if (auto* view = m_windows.findWebView(webView.webViewLabel)) {
        if (auto state = view->state())
            scaleFactor = state->scaleFactor;
    }
    auto const position = bridge::toPhysical(event.x, event.y, scaleFactor);
    bridge::WindowEventData data;
    // Paths go with Enter and Drop only; a page that needs them while the drag moves has to keep
    // them from the Enter event.
    switch (event.phase) {
    case DragPhase::Enter:
        data = bridge::DragEntered { event.paths, position };
        break;
    case DragPhase::Over:
        data = bridge::DraggedOver { position };
        break;
    case DragPhase::Drop:
        data = bridge::DragDropped { event.paths, position };
        break;
    case DragPhase::Leave:
        data = bridge::DragLeft {};
        break;
    }
    // Posted, so that the toolkit's drag handler has returned before the listeners run.
    m_poster.post([this, event = bridge::WindowEvent { webView.windowLabel, std::move(data) }] { m_events.deliver(event); });
}

void Application::windowDestroyed(Window& window)
{
    // The list gives up ownership here. A window that is no longer listed yields nothing, so a
    // repeated notification neither retires it twice nor asks for another exit.
    auto removed = m_windows.remove(window);
    if (!removed)
        return;
    // The backend is still inside the native window's destroy notification: the window is freed
    // once that has returned.
    m_retired.push_back(std::move(removed));
    m_platform.postToMainThread([this] { m_retired.clear(); });
    // Losing the last window ends the application, with no exit code given; windows destroyed by
    // shutdown do not ask again.
    if (m_windows.empty() && !m_shuttingDown)
        requestExit(std::nullopt);
}

void Application::evaluateScript(std::string webViewLabel, std::string script)
{
    m_host.evaluateScript(std::move(webViewLabel), std::move(script));
}

WebView* Application::findWebView(std::string const& label)
{
    return m_windows.findWebView(label);
}

// Runs once, whether called directly or by the destructor. The flag is set first, because
// destroying the windows below calls back into windowDestroyed, which reads it.
void Application::shutdown()
{
    if (m_shuttingDown)
        return;
    m_shuttingDown = true;
    m_host.stop();
    // Quitting tells no page: the windows go without close requests or events.
    m_events = EventHub();
    // Destroying a native window normally leads to windowDestroyed, which takes it off the list,
    // so last() then gives the next one. The pointer can still be compared afterwards, because a
    // removed window waits in m_retired and is not freed yet.
    while (auto* window = m_windows.last()) {
        window->destroy();
        // A window without a native one has nothing to destroy and no notification to wait for.
        if (m_windows.last() == window)
            m_retired.push_back(m_windows.remove(*window));
    }
    // The destroy calls have all returned by now, so the windows can be freed here without waiting
    // for the tasks windowDestroyed posted.
    m_retired.clear();
}

}
