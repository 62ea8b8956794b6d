#include "shell/application.h"

#include "bridge/ipc/channel_fetch.h"
#include "core/local_asset_scheme.h"
#include "shell/local_asset_handler.h"
#include "shell/menu/default_menu.h"
#include "shell/window_settings.h"

#include <algorithm>
#include <cassert>
#include <type_traits>

namespace quorvel::shell {

class Application::Window final : public WindowClient {
public:
    Window(Application& application, std::string const& label)
        : m_application(application)
        , m_webView(label, label)
    {
    }

    std::string const& label() const { return m_webView.windowLabel(); }
    WebView& webView() { return m_webView; }

    void adopt(std::unique_ptr<NativeWindow> native)
    {
        m_native = std::move(native);
        m_webView.attach(m_native->webView());
    }

    void close()
    {
        if (m_native)
            m_native->close();
    }

    bool closeRequested() override { return true; }

    void destroyed() override
    {
        m_webView.detach();
        m_application.windowDestroyed(*this);
    }

private:
    Application& m_application;
    WebView m_webView;
    std::unique_ptr<NativeWindow> m_native;
};

namespace {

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

// The channel plugin first, then the application's plugins in registration order.
PluginList withChannelPlugin(std::shared_ptr<bridge::PendingChannelStore> store, PluginList plugins)
{
    plugins.insert(plugins.begin(), std::make_shared<bridge::ChannelPlugin>(std::move(store)));
    return plugins;
}

// Pages at this address (and the built-in ones) are local to the application.
Url baseAddress(ConfigurationRecord const& config)
{
    if (auto frontend = Url::parse(config.build.frontendDist))
        return *frontend;
    return *Url::parse(localAssetUrl("/"));
}

}

Application::Application(Platform& platform, ApplicationContext context, InvokeKey invokeKey,
    std::vector<std::shared_ptr<bridge::Plugin>> plugins, std::shared_ptr<bridge::CommandHandler> commandHandler)
    : m_platform(platform)
    , m_context(std::move(context))
    , m_invokeKey(std::move(invokeKey))
    , m_channelStore(std::make_shared<bridge::PendingChannelStore>())
    , m_plugins(withChannelPlugin(m_channelStore, std::move(plugins)))
    , m_bridge(bridge::Dispatcher(m_invokeKey, bridge::OriginClassifier(baseAddress(m_context.config)), m_context.accessAuthority,
                     m_plugins, std::move(commandHandler)),
          [&platform](std::move_only_function<void()> work) { platform.postToMainThread(std::move(work)); })
{
}

Application::~Application() = default;

void Application::installDefaultMenu()
{
    assert(m_platform.isMainThread());
    m_platform.installApplicationMenu(buildDefaultMenu(m_platform, m_context.package));
}

Result<void> Application::createWindows()
{
    for (auto const& description : m_context.config.app.windows) {
        if (!description.create)
            continue;
        if (auto created = createWindow(description); !created)
            return created;
    }
    return {};
}

Result<void> Application::createWindow(WindowDescription const& description)
{
    assert(m_platform.isMainThread());
    auto window = std::make_unique<Window>(*this, description.label);

    NativeWebViewSpec webViewSpec {
        .label = description.label,
        .url = firstPageUrl(description.url),
        .initializationScripts = initializationScripts({ description.label, description.label }, description),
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
    };
    addLocalAssetScheme(webViewSpec.schemes,
        LocalAssetHandler(m_context.assets, m_context.config.app.security, windowOrigin(description.url)));
    installHandlers(window->webView(), description);

    webViewSpec.schemes.push_back(ipcScheme());
    webViewSpec.scriptMessageHandlers.push_back(ipcMessageHandler());

    auto windowSpec = nativeWindowSpec(description, m_platform.primaryDisplay());
    windowSpec.icon = m_context.defaultWindowIcon;
    auto native = m_platform.createWindow(windowSpec, std::move(webViewSpec), *window, window->webView());
    if (!native)
        return std::unexpected(native.error());
    window->adopt(std::move(*native));
    std::lock_guard lock(m_webViewsLock);
    m_windows.push_back(std::move(window));
    return {};
}

void Application::installHandlers(WebView& webView, WindowDescription const& description)
{
    WebViewIdentity const identity { .windowLabel = webView.windowLabel(), .webViewLabel = webView.label() };
    webView.setNavigationHandler([this, identity](std::string const& url) { return navigationDecision(identity, url); });
    webView.setPageLoadHandler([this, identity](PageLoadEvent event, std::string const& url) { pageLoaded(identity, event, url); });
    if (description.dragDropEnabled) {
        webView.setDragDropHandler([this, window = identity.windowLabel](DragEvent const& event) {
            postDragEvent(window, event);
            return DragDisposition::Consumed;
        });
    }
}

NavigationDecision Application::navigationDecision(WebViewIdentity const& webView, std::string const& url)
{
    // The hooks run on copies taken under both locks, so a hook that looks up a web view or
    // waits on another thread cannot deadlock with the tables.
    bool known = false;
    PluginList plugins;
    {
        std::lock_guard webViewsLock(m_webViewsLock);
        known = findWebViewLocked(webView.webViewLabel) != nullptr;
        std::lock_guard pluginsLock(m_pluginsLock);
        plugins = m_plugins;
    }
    return compositeNavigationDecision(url, webView, m_navigationHook, known, plugins);
}

void Application::pageLoaded(WebViewIdentity const& webView, PageLoadEvent event, std::string const& url)
{
    PluginList plugins;
    {
        std::lock_guard webViewsLock(m_webViewsLock);
        std::lock_guard pluginsLock(m_pluginsLock);
        plugins = m_plugins;
    }
    notifyPageLoad(webView, event, url, m_pageLoadHook, plugins);
}

void Application::postDragEvent(std::string windowLabel, DragEvent event)
{
    m_platform.postToMainThread([this, windowLabel = std::move(windowLabel), event = std::move(event)] {
        for (auto const& listener : m_dragListeners)
            listener(windowLabel, event);
    });
}

void Application::windowDestroyed(Window& window)
{
    std::unique_lock lock(m_webViewsLock);
    auto found = std::find_if(m_windows.begin(), m_windows.end(), [&](auto const& entry) { return entry.get() == &window; });
    if (found == m_windows.end())
        return;
    m_channelStore->webViewDestroyed(window.webView().label());
    // The backend is still inside the native window's destroy notification: free the window
    // once that has returned.
    m_platform.postToMainThread([finished = std::move(*found)] {});
    m_windows.erase(found);
    bool const last = m_windows.empty();
    lock.unlock();
    if (last)
        m_platform.quit(0);
}

void Application::evaluateScript(std::string webViewLabel, std::string script)
{
    m_platform.postToMainThread([this, label = std::move(webViewLabel), script = std::move(script)]() mutable {
        if (auto* webView = findWebView(label))
            webView->evaluateScript(std::move(script));
    });
}

bridge::ChannelContext Application::channelContext()
{
    return { m_channelStore, [this](bridge::PageKey const& page) -> bridge::ScriptSink {
        return [this, page](std::string script) {
            m_platform.postToMainThread([this, page, script = std::move(script)]() mutable {
                // Checked again where the script runs: a page committed since the message was
                // sent must not receive it.
                if (!m_channelStore->isCurrent(page))
                    return;
                if (auto* webView = findWebView(page.webViewLabel))
                    webView->evaluateScript(std::move(script));
            });
        };
    } };
}

WebView* Application::findWebView(std::string const& label)
{
    std::lock_guard lock(m_webViewsLock);
    return findWebViewLocked(label);
}

WebView* Application::findWebViewLocked(std::string const& label)
{
    auto found = std::find_if(m_windows.begin(), m_windows.end(), [&](auto const& window) { return window->webView().label() == label; });
    return found == m_windows.end() ? nullptr : &(*found)->webView();
}

void Application::closeAllWindows()
{
    // Closing destroys the native window, whose destroyed() removes the entry from m_windows.
    // Only the main thread changes the table, so it is read here without the lock.
    while (!m_windows.empty())
        m_windows.back()->close();
}

}
