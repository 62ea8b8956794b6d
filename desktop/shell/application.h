#pragma once

#include "application_context.h"
#include "shell/platform.h"
#include "shell/web_view.h"

#include <memory>
#include <string>
#include <vector>

namespace quorvel::shell {

// The running application: the context, the platform and the windows made from the record.
class Application {
public:
    Application(Platform&, ApplicationContext, std::vector<std::shared_ptr<bridge::Plugin>> plugins = {});
    ~Application();

    Application(Application const&) = delete;
    Application& operator=(Application const&) = delete;

    ApplicationContext const& context() const { return m_context; }
    Platform& platform() { return m_platform; }

    // Builds the default menu from the package information and makes it the application menu.
    // Main thread, before the windows are created.
    void installDefaultMenu();

    // Creates every window of the record marked for creation, in order. Main thread.
    Result<void> createWindows();

    // Any thread: evaluates `script` in the web view labelled `webViewLabel` on the main thread,
    // in posting order. A label that names no web view drops the script.
    void evaluateScript(std::string webViewLabel, std::string script);

    // Main thread.
    WebView* findWebView(std::string const& label);

    // Destroys every window. Main thread.
    void closeAllWindows();

private:
    class Window;

    Result<void> createWindow(WindowDescription const&);
    void windowDestroyed(Window&);

    Platform& m_platform;
    ApplicationContext m_context;
    std::vector<std::shared_ptr<bridge::Plugin>> m_plugins;
    std::vector<std::unique_ptr<Window>> m_windows;
};

}
