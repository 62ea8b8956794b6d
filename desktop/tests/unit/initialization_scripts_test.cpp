/*
 * Creates two windows on a platform double and compares the page scripts handed to each web view,
 * order included, with lists built from the bridge and plugin script functions. The configuration
 * supplies the first window and a relabelled copy asks for zoom shortcuts, while one key serves
 * both the application and the expected lists. createWindows() has to run before the comparison,
 * since creating a window is what fills the record.
 */
#include "app/application_context.h"
#include "bridge/ipc/page_scripts.h"
#include "plugins/path/page_scripts.h"
#include "plugins/path/path_plugin.h"
#include "plugins/webview/page_scripts.h"
#include "plugins/webview/webview_plugin.h"
#include "plugins/window/page_scripts.h"
#include "plugins/window/window_plugin.h"
#include "shell/application.h"

#include <gtest/gtest.h>

#include <map>

namespace quorvel::shell {

namespace {

// One object is both the window and its web view: webView() returns the object itself, so that
// reference is valid only while the window lives.
class SilentWindow final : public NativeWindow, public NativeWebView {
public:
    NativeWebView& webView() override { return *this; }
    void close() override { }
    void evaluateScript(std::string const&) override { }
    bridge::LogicalRect bounds() override { return {}; }
    double scaleFactor() override { return 1; }
    bridge::WindowState state() override { return {}; }
    void toggleMaximize() override { }
    void performMenuItem(bridge::PredefinedMenuItem const&) override { }
    void setMenu(std::shared_ptr<Menu const>) override { }
    void popUpMenu(std::shared_ptr<Menu const>, std::optional<LogicalPosition>) override { }
};

// Keeps what each web view was created with; the test's thread is the main thread.
class RecordingPlatform final : public Platform {
public:
    InstanceRole claimSingleInstance(std::string const&, ReopenHandler) override { return InstanceRole::Primary; }
    DisplayInfo primaryDisplay() override { return {}; }
    std::vector<bridge::MonitorGeometry> monitors() override { return {}; }
    std::optional<bridge::PhysicalPosition> cursorPosition() override { return std::nullopt; }
    Result<std::unique_ptr<NativeWindow>> createWindow(NativeWindowSpec const&, NativeWebViewSpec spec, WindowClient&, WebViewClient&) override
    {
        // Appending keeps the order the application chose, which the test compares. ASSERT_TRUE
        // would not compile here, as it returns void from a function that returns a Result.
        for (auto const& script : spec.initializationScripts) {
            EXPECT_TRUE(script.mainFrameOnly) << spec.label;
            scripts[spec.label].push_back(script.source);
        }
        return std::make_unique<SilentWindow>();
    }
    int runEventLoop() override { return 0; }
    void quit(int) override { }
    void postToMainThread(std::move_only_function<void()>) override { }
    bool isMainThread() const override { return true; }
    std::string applicationName() const override { return "quorvel"; }
    void installApplicationMenu(Menu) override { }

    std::map<std::string, std::vector<std::string>> scripts;
};

}

TEST(InitializationScripts, BridgeThenPluginsInRegistrationOrderThenZoomShortcutsForWindowsThatAsk)
{
    auto context = createApplicationContext(AssetTable {}, "https://chat.example.test/");
    ASSERT_TRUE(context);
    // Taken by value, because push_back() below may reallocate the vector and leave a reference
    // dangling.
    WindowDescription zoomable = context->config.app.windows.at(0);
    zoomable.label = "zoomable";
    zoomable.zoomHotkeysEnabled = true;
    context->config.app.windows.push_back(zoomable);
    // The list expected for "main" ends without the zoom script, so the option has to be off in
    // the configuration itself.
    ASSERT_FALSE(context->config.app.windows.at(0).zoomHotkeysEnabled);

    auto const key = InvokeKey::generate();
    ASSERT_TRUE(key);
    RecordingPlatform platform;
    // The plugins' order here decides the order of their scripts in the expected list. The context
    // is moved from, so its configuration must not be read through it afterwards.
    Application application(platform, std::move(*context), *key,
        { std::make_shared<plugins::path::PathPlugin>(), std::make_shared<plugins::webview::WebViewPlugin>(),
            std::make_shared<plugins::window::WindowPlugin>() });
    ASSERT_TRUE(application.createWindows());

    auto const expected = [&](std::string const& label, bool zoom) {
        std::vector<std::string> scripts {
            bridge::ipcObjectScript(),
            bridge::bridgeObjectScript(),
            bridge::invokeScript(*key),
            bridge::metadataScript({ label, label }),
            bridge::mainBridgeScript(false),
            // The channel plugin, set up first, adds no page script.
            bridge::renderPageScript(plugins::path::pageScript("path")),
            bridge::renderPageScript(plugins::webview::pageScript("print")),
            bridge::renderPageScript(plugins::window::pageScript("drag_regions")),
        };
        if (zoom)
            scripts.push_back(bridge::zoomShortcutScript());
        return scripts;
    };
    // For a label that got no window, operator[] yields an empty list, so a missing window shows
    // up as a mismatch.
    EXPECT_EQ(platform.scripts["main"], expected("main", false));
    EXPECT_EQ(platform.scripts["zoomable"], expected("zoomable", true));
}

}
