#include "app/run.h"

#include "app/application_context.h"
#include "app/build_settings.h"
#include "app/greet_command.h"
#include "app/startup_thread.h"
#include "bridge/resource_table.h"
#include "core/fatal.h"
#include "plugins/app/app_plugin.h"
#include "plugins/event/event_plugin.h"
#include "plugins/image/image_plugin.h"
#include "plugins/menu/menu_plugin.h"
#include "plugins/opener/opener_plugin.h"
#include "plugins/path/path_plugin.h"
#include "plugins/resources/resources_plugin.h"
#include "plugins/tray/tray_plugin.h"
#include "plugins/webview/webview_plugin.h"
#include "plugins/window/window_plugin.h"
#include "shell/application_builder.h"

#include <cstdio>
#include <unistd.h>

namespace quorvel {

namespace {

constexpr char kContextCreationFailed[] = "failed to create the generated application context\n";

ApplicationContext createContextOnStartupThread(AssetTable assets, std::string chatServiceUrl)
{
    auto created = runOnStartupThread([assets = std::move(assets), chatServiceUrl = std::move(chatServiceUrl)]() mutable {
        auto context = createApplicationContext(std::move(assets), chatServiceUrl);
        if (!context)
            reportFatal(context.error().message);
        return context;
    });
    if (!created)
        fatal(created.error().message);
    if (!*created) {
        std::fputs(kContextCreationFailed, stderr);
        std::fflush(stderr);
        _exit(kFatalExitStatus);
    }
    return std::move(**created);
}

}

void run()
{
    runWith([](shell::ApplicationBuilder&) {});
}

void runWith(std::function<void(shell::ApplicationBuilder&)> const& configure)
{
    runWith(TestBuildSettings {}, configure);
}

void runWith(TestBuildSettings const& settings, std::function<void(shell::ApplicationBuilder&)> const& configure)
{
    shell::ApplicationBuilder builder(shell::createPlatform);
    // Found once: what PATH holds when the application starts decides, and nothing a page sends
    // takes part in the lookup.
    auto const launcher = settings.launcher ? *settings.launcher : plugins::opener::launcherProgramsOnPath();
    // The built-in plugins in the order their page scripts run: path, event, web view, window,
    // then the opener; the app, image and resources plugins add no scripts.
    builder.plugin(std::make_shared<plugins::path::PathPlugin>());
    builder.plugin(std::make_shared<plugins::event::EventPlugin>());
    builder.plugin(std::make_shared<plugins::webview::WebViewPlugin>());
    builder.plugin(std::make_shared<plugins::window::WindowPlugin>());
    builder.plugin(std::make_shared<plugins::opener::OpenerPlugin>(plugins::opener::OpenerSettings {
        .linkClicks = plugins::opener::LinkClicks::TakenOver,
        .launcher = launcher,
    }));
    // The context menu's "Open … in Browser" items go the way the opener's open_url goes without
    // an application, through the same launcher; without a default handler they are not offered.
    if (launcher.defaultHandler) {
        builder.openInBrowserWith([launcher](std::string const& address) {
            return plugins::opener::launch(launcher, plugins::opener::TargetKind::Url, address, std::nullopt);
        });
    }
    builder.plugin(std::make_shared<plugins::app::AppPlugin>());
    // Images live in the resource table, which the resources plugin closes and releases per page.
    auto resources = std::make_shared<bridge::ResourceTable>();
    builder.plugin(std::make_shared<plugins::image::ImagePlugin>(resources));
    builder.plugin(std::make_shared<plugins::resources::ResourcesPlugin>(resources));
    builder.plugin(std::make_shared<plugins::menu::MenuPlugin>(resources));
    // Tray icons are resources too, and show menus of the menu plugin.
    builder.plugin(std::make_shared<plugins::tray::TrayPlugin>(resources));
    builder.applicationCommands(setUpApplicationCommands);
    configure(builder);
    auto context = createContextOnStartupThread(builtInAssetTable(), settings.chatServiceUrl.value_or(std::string(kChatServiceUrl)));
    if (auto ran = builder.run(std::move(context)); !ran)
        fatal("error while running the application: " + ran.error().message);
}

}
