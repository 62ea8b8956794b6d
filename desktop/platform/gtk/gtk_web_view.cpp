#include "platform/gtk/gtk_web_view.h"

#include "core/log.h"
#include "platform/gtk/callback_guard.h"
#include "platform/gtk/gtk_scheme.h"
#include "platform/gtk/gtk_script_message.h"
#include "shell/compositing.h"
#include "shell/mouse_history_buttons.h"
#include "shell/spell_checking.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quorvel::gtk {

namespace {

GObjectPtr<WebKitWebsiteDataManager> createDataManager(shell::NativeWebViewSpec const& spec)
{
    if (spec.incognito)
        return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
    GCharPtr dataDirectory(g_build_filename(g_get_user_data_dir(), spec.dataStoreName.c_str(), nullptr));
    GCharPtr cacheDirectory(g_build_filename(g_get_user_cache_dir(), spec.dataStoreName.c_str(), nullptr));
    return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
        "base-data-directory", dataDirectory.get(), "base-cache-directory", cacheDirectory.get(), nullptr));
}

// Text fields are spell checked in the languages of the desktop's locale, as GLib lists it for
// every program; the engine ignores a language without an installed dictionary, and the fallback
// language takes over when none of them has one.
void enableSpellChecking(WebKitWebContext* context)
{
    std::vector<std::string_view> localeNames;
    for (char const* const* name = g_get_language_names(); *name; ++name)
        localeNames.emplace_back(*name);
    auto const languages = shell::spellCheckingLanguages(localeNames);
    std::vector<char const*> languageList;
    for (auto const& language : languages)
        languageList.push_back(language.c_str());
    languageList.push_back(nullptr);

    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    webkit_web_context_set_spell_checking_languages(context, languageList.data());
    char const* const* loaded = webkit_web_context_get_spell_checking_languages(context);
    if (!loaded || !*loaded) {
        char const* const fallback[] = { shell::kFallbackSpellCheckingLanguage, nullptr };
        webkit_web_context_set_spell_checking_languages(context, fallback);
    }
}

// The engine's own memory settings are kept (cache model, back/forward cache, no memory-pressure
// settings for the web and network processes). On a week of chat replayed against the bare engine
// none of them kept the process tree measurably flatter: what grows is the chat client's own script
// heap, which no cache gives back. Memory-pressure polling with a limit near the page's size tripled
// the idle CPU of a minimised window, and a kill threshold would end the page's web process and
// reload it, losing what the user was typing, so it is never set.
GObjectPtr<WebKitWebContext> createContext(shell::NativeWebViewSpec const& spec)
{
    auto manager = createDataManager(spec);
    GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(manager.get()));
    if (!spec.incognito) {
        // Cookies are kept across runs only with explicit persistent storage.
        GCharPtr cookies(g_build_filename(g_get_user_data_dir(), spec.dataStoreName.c_str(), "cookies.sqlite", nullptr));
        webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()),
            cookies.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    return context;
}

}

// Constructing a web view leaves four small objects of WebKit's in a reference cycle (192 bytes,
// never freed), all allocated in frames of WebKit that have no names; the sanitised build's leak
// suppressions name this function instead, which allocates nothing but the view. It is not local
// to this file, so that its name stays in an installed (stripped) executable's symbol table.
WebKitWebView* constructWebKitWebView(WebKitWebContext*, WebKitSettings*, WebKitUserContentManager*, WebKitWebsitePolicies*);

[[gnu::noinline]] WebKitWebView* constructWebKitWebView(WebKitWebContext* context, WebKitSettings* settings,
    WebKitUserContentManager* contentManager, WebKitWebsitePolicies* policies)
{
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
        "web-context", context,
        "settings", settings,
        "user-content-manager", contentManager,
        "website-policies", policies,
        nullptr));
}

namespace {

GdkRGBA toRgba(Color color)
{
    return { color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0 };
}

}

GtkNativeWebView::GtkNativeWebView(shell::NativeWebViewSpec spec, shell::WebViewClient& client)
    : m_spec(std::move(spec))
    , m_client(client)
{
}

Result<std::unique_ptr<GtkNativeWebView>> GtkNativeWebView::create(shell::NativeWebViewSpec spec, shell::WebViewClient& client)
{
    std::unique_ptr<GtkNativeWebView> view(new GtkNativeWebView(std::move(spec), client));
    auto const& settingsSpec = view->m_spec;
    view->m_context = createContext(settingsSpec);
    view->m_contentManager.reset(webkit_user_content_manager_new());
    QUORVEL_CHECK(view->registerSchemes());

    // No developer tools (and so no "Inspect Element"), no history swipes, media that may play
    // without a gesture, and microphone and camera capture available to the page.
    GObjectPtr<WebKitSettings> settings(webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE,
        "enable-javascript", settingsSpec.javascriptEnabled ? TRUE : FALSE,
        "enable-back-forward-navigation-gestures", FALSE,
        "enable-tabs-to-links", TRUE,
        "enable-media-stream", TRUE,
        "enable-webrtc", TRUE,
        "media-playback-requires-user-gesture", FALSE,
        "enable-mock-capture-devices", settingsSpec.mockCaptureDevices ? TRUE : FALSE,
        nullptr));
    // Without a GPU the engine's compositor would draw every frame of the page with the CPU,
    // holding layers and tiles for a page that mostly sits still: painting the page directly
    // instead costs about 30 % less memory and most of the idle CPU (a blinking caret recomposites
    // the whole window). The page keeps WebGL, canvas and media; CSS 3D transforms lose their
    // perspective, which only the compositor draws. With a GPU, or when the engine is told to
    // composite, the engine decides.
    if (!shell::gpuCompositingAvailable() && !g_getenv("WEBKIT_FORCE_COMPOSITING_MODE"))
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GObjectPtr<WebKitWebsitePolicies> policies(webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));

    view->m_webView = constructWebKitWebView(view->m_context.get(), settings.get(), view->m_contentManager.get(), policies.get());
    g_object_ref_sink(view->m_webView);
    g_object_set_data_full(G_OBJECT(view->m_webView), kWebViewLabelKey, g_strdup(settingsSpec.label.c_str()), g_free);

    if (settingsSpec.backgroundColor) {
        GdkRGBA rgba = toRgba(*settingsSpec.backgroundColor);
        webkit_web_view_set_background_color(view->m_webView, &rgba);
    }
    if (settingsSpec.userAgent)
        webkit_settings_set_user_agent(settings.get(), settingsSpec.userAgent->c_str());

    view->addInitializationScripts();
    for (auto& registration : view->m_spec.scriptMessageHandlers) {
        QUORVEL_CHECK(registerScriptMessageHandler(view->m_contentManager.get(), view->m_webView, std::move(registration)));
    }
    view->m_spec.scriptMessageHandlers.clear();
    view->connectSignals();
    gtk_widget_set_visible(view->widget(), settingsSpec.visible);
    return view;
}

GtkNativeWebView::~GtkNativeWebView()
{
    m_loadRecovery.reset();
    m_dragDrop.reset();
    m_fileUpload.reset();
    m_contextMenu.reset();
    m_policy.reset();
    if (m_webView) {
        g_signal_handlers_disconnect_by_data(m_webView, this);
        g_object_unref(m_webView);
    }
}

Result<void> GtkNativeWebView::registerSchemes()
{
    for (auto& registration : m_spec.schemes) {
        if (auto registered = registerScheme(m_context.get(), std::move(registration)); !registered)
            return registered;
    }
    m_spec.schemes.clear();
    return {};
}

void GtkNativeWebView::addInitializationScripts()
{
    for (auto const& script : m_spec.initializationScripts) {
        WebKitUserScript* userScript = webkit_user_script_new(script.source.c_str(),
            script.mainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_contentManager.get(), userScript);
        webkit_user_script_unref(userScript);
    }
}

void GtkNativeWebView::connectSignals()
{
    g_signal_connect(m_webView, "load-changed", G_CALLBACK(onLoadChanged), this);
    m_loadRecovery = std::make_unique<GtkLoadRecovery>(m_webView, m_spec.loadRecoveryTiming);
    g_signal_connect(m_webView, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    g_signal_connect(m_webView, "notify::is-web-process-responsive", G_CALLBACK(onResponsivenessChanged), this);
    m_policy = std::make_unique<GtkWebViewPolicy>(m_webView, m_context.get(), m_client);
    m_contextMenu = std::make_unique<GtkContextMenu>(m_webView, m_client);
    m_fileUpload = std::make_unique<GtkFileUpload>(m_webView, m_contentManager.get(), m_client);
    if (m_spec.dragDropEnabled)
        m_dragDrop = std::make_unique<GtkDragDrop>(m_webView, m_client);
    // Connected handlers run before WebKit's own, so the history buttons never reach the engine.
    g_signal_connect(m_webView, "button-press-event", G_CALLBACK(onButtonEvent), this);
    g_signal_connect(m_webView, "button-release-event", G_CALLBACK(onButtonEvent), this);
}

void GtkNativeWebView::loadFirstPage()
{
    if (m_spec.url)
        webkit_web_view_load_uri(m_webView, m_spec.url->c_str());
}

void GtkNativeWebView::evaluateScript(std::string const& script)
{
    webkit_web_view_evaluate_javascript(m_webView, script.c_str(), static_cast<gssize>(script.size()),
        nullptr, nullptr, nullptr, nullptr, nullptr);
}

bridge::LogicalRect GtkNativeWebView::bounds()
{
    GtkWidget* widget = GTK_WIDGET(m_webView);
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    // The window's child is its content area: what lies below the title bar.
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    GtkWidget* content = GTK_IS_BIN(toplevel) ? gtk_bin_get_child(GTK_BIN(toplevel)) : nullptr;
    int x = 0;
    int y = 0;
    if (!content || !gtk_widget_translate_coordinates(widget, content, 0, 0, &x, &y))
        x = y = 0;
    return { double(x), double(y), double(std::max(allocation.width, 0)), double(std::max(allocation.height, 0)) };
}

double GtkNativeWebView::scaleFactor()
{
    return gtk_widget_get_scale_factor(GTK_WIDGET(m_webView));
}

void GtkNativeWebView::onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer self)
{
    auto* view = static_cast<GtkNativeWebView*>(self);
    if (event == WEBKIT_LOAD_STARTED)
        view->m_webProcessGone = false;
    char const* uri = webkit_web_view_get_uri(webView);
    guardCallback("a page load notification", [&] {
        std::string const url = uri ? uri : "";
        switch (event) {
        case WEBKIT_LOAD_COMMITTED:
            view->m_client.pageLoadCommitted(url);
            break;
        case WEBKIT_LOAD_FINISHED:
            // Setting the languages loads and parses their dictionaries on this thread (90 to
            // 250 ms here). Done once the first page has loaded, that no longer holds up the
            // start of that load; a page is seldom typed into before it has finished loading.
            if (!view->m_spellCheckingEnabled) {
                view->m_spellCheckingEnabled = true;
                enableSpellChecking(view->m_context.get());
            }
            view->m_client.pageLoadFinished(url);
            break;
        case WEBKIT_LOAD_STARTED:
        case WEBKIT_LOAD_REDIRECTED:
            break;
        }
    });
}

void GtkNativeWebView::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self)
{
    // The page stays as the engine leaves it; only the keys stop going to it.
    auto* view = static_cast<GtkNativeWebView*>(self);
    view->m_webProcessGone = true;
    guardCallback("a web process's end", [&] { view->m_client.webProcessTerminated(); });
    logDebug("the web process of web view " + view->m_spec.label + " ended: the page stays as it is and is not loaded again");
}

bool GtkNativeWebView::takesKeys() const
{
    return !m_webProcessGone && webkit_web_view_get_is_web_process_responsive(m_webView);
}

void GtkNativeWebView::onResponsivenessChanged(WebKitWebView* webView, GParamSpec*, gpointer self)
{
    bool const responsive = webkit_web_view_get_is_web_process_responsive(webView);
    logDebug("the web process of web view " + static_cast<GtkNativeWebView*>(self)->m_spec.label
        + (responsive ? " responds again" : " does not respond: keys go to the window's shortcuts"));
}

gboolean GtkNativeWebView::onButtonEvent(GtkWidget*, GdkEventButton* event, gpointer self)
{
    return guardCallback("a mouse button event", false, [&] { return static_cast<GtkNativeWebView*>(self)->handleHistoryButton(event); })
        ? TRUE : FALSE;
}

bool GtkNativeWebView::handleHistoryButton(GdkEventButton* event)
{
    // X11 reports the mouse's back and forward buttons as buttons 8 and 9.
    if (event->button != 8 && event->button != 9)
        return false;
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)
        return true;

    auto const button = event->button == 8 ? shell::HistoryButton::Back : shell::HistoryButton::Forward;
    bool const press = event->type == GDK_BUTTON_PRESS;
    if (press) {
        int doubleClickTime = 400;
        g_object_get(gtk_widget_get_settings(widget()), "gtk-double-click-time", &doubleClickTime, nullptr);
        bool const repeated = m_lastPressButton == event->button && event->time - m_lastPressTime <= static_cast<std::uint32_t>(doubleClickTime);
        m_clickCount = repeated ? m_clickCount + 1 : 1;
        m_lastPressTime = event->time;
        m_lastPressButton = event->button;
        m_heldHistoryButtons |= shell::historyButtonMask(button);
    } else {
        m_heldHistoryButtons &= ~shell::historyButtonMask(button);
    }

    unsigned buttons = m_heldHistoryButtons;
    if (event->state & GDK_BUTTON1_MASK)
        buttons |= 1;
    if (event->state & GDK_BUTTON3_MASK)
        buttons |= 2;
    if (event->state & GDK_BUTTON2_MASK)
        buttons |= 4;

    int windowX = 0;
    int windowY = 0;
    if (GtkWidget* toplevel = gtk_widget_get_toplevel(widget()); GTK_IS_WINDOW(toplevel))
        gtk_window_get_position(GTK_WINDOW(toplevel), &windowX, &windowY);

    shell::HistoryButtonEvent historyEvent {
        .button = button,
        .transition = press ? shell::ButtonTransition::Press : shell::ButtonTransition::Release,
        .x = event->x,
        .y = event->y,
        .windowScreenX = double(windowX),
        .windowScreenY = double(windowY),
        .buttons = buttons,
        .clickCount = m_clickCount,
        .ctrlKey = (event->state & GDK_CONTROL_MASK) != 0,
        .metaKey = (event->state & (GDK_SUPER_MASK | GDK_META_MASK)) != 0,
        .shiftKey = (event->state & GDK_SHIFT_MASK) != 0,
        .altKey = (event->state & GDK_MOD1_MASK) != 0,
    };
    evaluateScript(shell::historyButtonScript(historyEvent));
    return true;
}

}
