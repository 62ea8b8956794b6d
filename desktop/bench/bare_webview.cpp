// The baseline for the process benchmarks: the least a GTK program needs to show a page in
// WebKitGTK. It loads the address given as its last argument, with the engine's defaults unless
// options before it ask for one of the settings Quorvel makes, so that a benchmark can compare
// Quorvel with the same settings and measure what each setting buys:
//
//   --no-compositing              the page is painted directly (hardware acceleration "never")
//   --cache-model=NAME            web-browser (the engine's default), document-browser, document-viewer
//   --no-page-cache               no back/forward page cache
//   --web-memory=MIB[,C,S[,P]]    memory-pressure settings of the web processes: limit in MiB,
//                                 conservative and strict thresholds (fractions of the limit),
//                                 poll interval in seconds; never a kill threshold
//   --network-memory=MIB[,C,S[,P]] the same for the network process
//   --spell-checking              spell checking in en_US, turned on once the first page has loaded
//   --media                       microphone and camera capture and WebRTC available to the page,
//                                 media that may play without a gesture
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Options {
    bool compositing = true;
    WebKitCacheModel cacheModel = WEBKIT_CACHE_MODEL_WEB_BROWSER;
    bool pageCache = true;
    bool spellChecking = false;
    bool media = false;
    WebKitMemoryPressureSettings* webMemory = nullptr;
    WebKitMemoryPressureSettings* networkMemory = nullptr;
};

WebKitMemoryPressureSettings* memorySettings(char const* text)
{
    double limit = 0, conservative = 0, strict = 0, poll = 0;
    int const given = std::sscanf(text, "%lf,%lf,%lf,%lf", &limit, &conservative, &strict, &poll);
    if (given < 1 || limit < 1)
        return nullptr;
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, static_cast<guint>(limit));
    if (given >= 3) {
        // The engine refuses a strict threshold below the conservative one, so the order matters.
        webkit_memory_pressure_settings_set_strict_threshold(settings, strict);
        webkit_memory_pressure_settings_set_conservative_threshold(settings, conservative);
    }
    if (given >= 4)
        webkit_memory_pressure_settings_set_poll_interval(settings, poll);
    return settings;
}

void enableSpellChecking(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    char const* const languages[] = { "en_US", nullptr };
    WebKitWebContext* context = webkit_web_view_get_context(view);
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    webkit_web_context_set_spell_checking_languages(context, languages);
}

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc - 1; ++i) {
        std::string const option = argv[i];
        auto value = [&](char const* name) -> char const* {
            std::size_t const length = std::strlen(name);
            return option.compare(0, length, name) == 0 ? argv[i] + length : nullptr;
        };
        if (option == "--no-compositing")
            options.compositing = false;
        else if (option == "--spell-checking")
            options.spellChecking = true;
        else if (option == "--media")
            options.media = true;
        else if (option == "--no-page-cache")
            options.pageCache = false;
        else if (char const* model = value("--cache-model=")) {
            if (!std::strcmp(model, "web-browser"))
                options.cacheModel = WEBKIT_CACHE_MODEL_WEB_BROWSER;
            else if (!std::strcmp(model, "document-browser"))
                options.cacheModel = WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER;
            else if (!std::strcmp(model, "document-viewer"))
                options.cacheModel = WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER;
            else
                return false;
        } else if (char const* web = value("--web-memory=")) {
            if (!(options.webMemory = memorySettings(web)))
                return false;
        } else if (char const* network = value("--network-memory=")) {
            if (!(options.networkMemory = memorySettings(network)))
                return false;
        } else
            return false;
    }
    return argc >= 2;
}

}

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options))
        return 2;
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1330, 820);

    if (options.networkMemory)
        webkit_website_data_manager_set_memory_pressure_settings(options.networkMemory);
    // The web processes' memory-pressure settings can only be given to a context being made; without
    // them the program keeps the engine's default context, as a program that sets nothing does.
    WebKitWebContext* context = options.webMemory
        ? WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", options.webMemory, nullptr))
        : webkit_web_context_get_default();
    webkit_web_context_set_cache_model(context, options.cacheModel);
    WebKitSettings* settings = webkit_settings_new();
    if (!options.compositing)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_page_cache(settings, options.pageCache);
    if (options.media)
        g_object_set(settings, "enable-media-stream", TRUE, "enable-webrtc", TRUE, "media-playback-requires-user-gesture", FALSE, nullptr);
    WebKitWebsitePolicies* policies = options.media
        ? webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr)
        : webkit_website_policies_new();

    GtkWidget* webView = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
        "website-policies", policies, nullptr));
    gtk_container_add(GTK_CONTAINER(window), webView);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (options.spellChecking)
        g_signal_connect(webView, "load-changed", G_CALLBACK(enableSpellChecking), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(webView), argv[argc - 1]);
    gtk_widget_show_all(window);
    gtk_main();
}
