#pragma once

// The platform interface: what the portable shell needs of a windowing toolkit and web engine.
// The GTK/WebKitGTK backend implements it in platform/gtk; a Cocoa backend would be a sibling.
// Every call is made on the main thread unless its comment says otherwise.

#include "bridge/screen_geometry.h"
#include "bridge/window_event.h"
#include "bridge/window_state.h"
#include "core/error.h"
#include "core/posted_text.h"
#include "core/scheme_message.h"
#include "core/window_description.h"
#include "core/window_icon.h"
#include "bridge/menu/menu.h"
#include "shell/context_menu.h"
#include "shell/load_recovery.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::shell {

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// A display in logical pixels: its whole frame, the part free of panels and docks, and its scale.
struct DisplayInfo {
    Rect frame;
    Rect visibleFrame;
    double scaleFactor = 1;
};

// How the native window is set up; derived from a window description by the shell.
struct NativeWindowSpec {
    std::string label;
    std::string title;
    bool titleHidden = false;
    bool titleBarTransparent = false;
    bool contentUnderTitleBar = false;
    LogicalSize innerSize;
    std::optional<LogicalSize> minInnerSize;
    std::optional<LogicalSize> maxInnerSize;
    // Top-left of the content area; absent lets the toolkit place the window.
    std::optional<LogicalPosition> contentPosition;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool alwaysOnTop = false;
    bool alwaysOnBottom = false;
    bool visibleOnAllWorkspaces = false;
    bool contentProtected = false;
    bool skipTaskbar = false;
    bool shadow = true;
    bool transparent = false;
    std::optional<Theme> theme;
    std::optional<Color> backgroundColor;
    // The window's icon for the window list and task switcher; absent keeps the toolkit's default.
    std::optional<WindowIcon> icon;
};

struct InitializationScript {
    std::string source;
    bool mainFrameOnly = true;
};

using quorvel::HeaderList;
using quorvel::PostedText;
using quorvel::SchemeRequest;
using quorvel::SchemeResponse;

// Answers one scheme request: called at most once, on the main thread, possibly later. A
// responder destroyed without being called finishes its request as a failed load (the page's
// fetch rejects as for a network error), so every request is finished either way.
using SchemeResponder = std::move_only_function<void(SchemeResponse)>;

// Serves one custom URL scheme for the one web view it was registered with: the shell binds the
// web view's identity into the handler, so a request is never looked up again by label.
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// A request's body is read only when the handler asks for it (RequestBody::read).
struct SchemeRegistration {
    std::string scheme;
    SchemeHandler handler;
};

// Receives text a page of the web view it was registered with posted to a script message handler
// (messages that are not text are dropped), readable in parts until the handler returns. The
// engine does not say which frame posted.
using ScriptMessageHandler = std::function<void(PostedText const& message)>;

struct ScriptMessageRegistration {
    std::string name;
    ScriptMessageHandler handler;
};

struct NativeWebViewSpec {
    std::string label;
    // The first page; absent loads nothing.
    std::optional<std::string> url;
    std::vector<InitializationScript> initializationScripts;
    std::vector<SchemeRegistration> schemes;
    std::vector<ScriptMessageRegistration> scriptMessageHandlers;
    std::optional<std::string> userAgent;
    std::optional<Color> backgroundColor;
    // Website data lives in the engine's per-application store named after this identifier,
    // unless the view is incognito.
    std::string dataStoreName;
    bool incognito = false;
    bool javascriptEnabled = true;
    bool visible = true;
    // Drags from other applications go to the web view client instead of the page.
    bool dragDropEnabled = true;
    // The engine's simulated microphone and camera instead of real devices. Test builds only.
    bool mockCaptureDevices = false;
    // How long a main-frame load may go without a response and how soon a failed one is retried.
    // Test builds shorten them; the application keeps the defaults.
    RecoveryTiming loadRecoveryTiming;
};

enum class NavigationDecision { Allow, Deny };

enum class DownloadDecision { Start, Cancel };

// What a page can ask permission for. Every kind is decided by the shell, none is prompted for.
enum class PermissionKind {
    UserMedia, // microphone, camera or both
    ScreenCapture,
    DeviceInfo, // the names of the capture devices, with their identifiers
    Notifications,
    Geolocation,
    PointerLock,
    Clipboard,
    WebsiteDataAccess,
    MediaKeySystem,
    MediaPluginInstall,
};

enum class PermissionDecision { Grant, Deny };

// A file input asked for files. `acceptedTypes` are the MIME types of the input's accept list.
struct FileChooserRequest {
    bool allowsMultiple = false;
    bool allowsDirectories = false;
    std::vector<std::string> acceptedTypes;
};

enum class FileChooserSelection { Files, Folders };

// How the system's file chooser is run for a file input. It never filters by type.
struct FileChooserOptions {
    FileChooserSelection selection = FileChooserSelection::Files;
    bool multiple = false;
};

enum class DragPhase { Enter, Over, Drop, Leave };

// A drag over a web view. Paths are the dragged files (Enter and Drop; empty when the drag
// carries no files); x and y are web view coordinates from the top-left, in logical pixels (all
// but Leave).
struct DragEvent {
    DragPhase phase = DragPhase::Enter;
    std::vector<std::string> paths;
    double x = 0;
    double y = 0;
};

enum class DragDisposition { Consumed, PassedOn };

// Implemented by the shell for each web view; the backend calls it from the engine's signals.
// Requests for a new window are not passed on: the backend answers them with no web view, so
// nothing ever opens a second window.
class WebViewClient {
public:
    virtual ~WebViewClient() = default;
    // A navigation of the main frame or a sub-frame is about to start.
    virtual NavigationDecision decideNavigation(std::string const& url) = 0;
    // A navigation committed; `url` is the web view's current address.
    virtual void pageLoadCommitted(std::string const& url) = 0;
    virtual void pageLoadFinished(std::string const& url) = 0;
    // A link or a response would save `url` to disk; Cancel keeps anything from being written.
    virtual DownloadDecision decideDownload(std::string const& url) = 0;
    // The page asked for a permission; the answer is given at once, without a prompt.
    virtual PermissionDecision decidePermission(PermissionKind) = 0;
    // A file input was activated; says what the system's file chooser lets the user pick.
    virtual FileChooserOptions fileChooserOptions(FileChooserRequest const&) = 0;
    // A drag from another application entered, moved over, was dropped on or left the web view;
    // Consumed hides it from the page. Drags that start inside the page are not reported.
    virtual DragDisposition handleDrag(DragEvent const&) = 0;
    // The engine is about to show its context menu (the page did not cancel its contextmenu
    // event); the plan says what the menu shows instead of the engine's items.
    virtual ContextMenuPlan contextMenu(ContextMenuRequest const&) = 0;
    // The user chose an item of the shell's from a menu this client planned; `item` is the one
    // the plan carried, with the address taken when the menu was built.
    virtual void openInBrowser(OpenInBrowser const& item) = 0;
    // The process running the page ended (crashed or killed); the web view stays as the engine
    // leaves it until the next load.
    virtual void webProcessTerminated() = 0;
};

using bridge::Menu;
using bridge::PhysicalPosition;
using bridge::PhysicalSize;

// Implemented by the shell for each window; the backend calls it from the toolkit's signals, on
// the main thread. Sizes and positions are physical pixels.
class WindowClient {
public:
    virtual ~WindowClient() = default;
    // The user or the system asked to close the window; true lets it close.
    virtual bool closeRequested() = 0;
    // The native window is gone; the NativeWindow object must not be used after this.
    virtual void destroyed() = 0;
    // The content area's size changed.
    virtual void resized(PhysicalSize) = 0;
    // The window's top-left corner moved on the screen.
    virtual void moved(PhysicalPosition) = 0;
    // The window became the one receiving keys (true), or stopped being it.
    virtual void focusChanged(bool focused) = 0;
    // The display scale of the window changed; `innerSize` is the content size at the new scale.
    virtual void scaleChanged(double scaleFactor, PhysicalSize innerSize) = 0;
    // The window's appearance changed between light and dark.
    virtual void themeChanged(Theme) = 0;
    // A menu item without a standard action was chosen in this window.
    virtual void menuItemActivated(std::string const& itemId) = 0;
};

class NativeWebView {
public:
    virtual ~NativeWebView() = default;
    // Runs `script` in the main frame of the current page; nothing is awaited.
    virtual void evaluateScript(std::string const& script) = 0;
    // Where the web view sits in its window's content area, in logical pixels, and its scale.
    virtual bridge::LogicalRect bounds() = 0;
    virtual double scaleFactor() = 0;
};

// A native window holding one web view. Owned by the shell; destroying it closes the window.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    virtual NativeWebView& webView() = 0;
    // Destroys the window now, without asking the window client.
    virtual void close() = 0;
    // Shows `menu` as this window's menu from now on, with its shortcuts, in place of the one it
    // had. Chosen items without a standard action reach the window client.
    virtual void setMenu(std::shared_ptr<Menu const>) = 0;
    // Pops `menu` up over the web view, at `position` (logical pixels from the web view's
    // top-left corner) or, without one, at the pointer. It acts as the window's own menu does.
    virtual void popUpMenu(std::shared_ptr<Menu const>, std::optional<LogicalPosition> position) = 0;
    // The window's geometry and state as the toolkit reports it now; the label is left empty.
    virtual bridge::WindowState state() = 0;
    // Maximizes the window or restores it, as double-clicking its title bar does; nothing
    // happens to a window that is not resizable or not maximizable.
    virtual void toggleMaximize() = 0;
    // Does what choosing the predefined `item` in this window's own menu does.
    virtual void performMenuItem(bridge::PredefinedMenuItem const&) = 0;
};

enum class InstanceRole {
    // This process runs the application.
    Primary,
    // Another process of the same user already runs it and has been asked to reopen.
    Secondary,
};

// The user launched the application again while this process runs it. `hasVisibleWindows` says
// whether any of its windows is shown and not minimised; the answer says whether the platform
// then brings the visible windows to the front.
using ReopenHandler = std::function<bool(bool hasVisibleWindows)>;

// The displays and the pointer, as the window queries of plugins read them. Main thread.
class Screen {
public:
    virtual ~Screen() = default;

    // The displays, in the system's order, in logical pixels.
    virtual std::vector<bridge::MonitorGeometry> monitors() = 0;
    // Where the pointer is on the screen, in physical pixels; nothing when it is on no screen of
    // this display.
    virtual std::optional<bridge::PhysicalPosition> cursorPosition() = 0;
};

class Platform : public Screen {
public:

    // Makes this process the one that runs the application for the user, identified by
    // `identifier`. Secondary means another process already does and has been asked to reopen:
    // this one must then end with status 0 without creating a window or touching website data.
    // When the system cannot tell (no session bus), every process is Primary. Called once,
    // before the first window; `reopen` is called on the main thread while the event loop runs.
    virtual InstanceRole claimSingleInstance(std::string const& identifier, ReopenHandler reopen) = 0;

    // The display windows are centred on.
    virtual DisplayInfo primaryDisplay() = 0;

    // Creates the window and its web view and starts loading. The clients outlive the window.
    virtual Result<std::unique_ptr<NativeWindow>> createWindow(NativeWindowSpec const&, NativeWebViewSpec, WindowClient&, WebViewClient&) = 0;

    // Runs the event loop until quit() and returns the exit code given there.
    virtual int runEventLoop() = 0;
    virtual void quit(int exitCode) = 0;

    // Any thread: runs `work` on the main thread, in posting order.
    virtual void postToMainThread(std::move_only_function<void()> work) = 0;
    // Any thread: runs `work` at once and returns true when called on the main thread while no
    // posted work is waiting to run; otherwise returns false and leaves `work` alone.
    virtual bool runIfNothingPosted(std::move_only_function<void()>&) { return false; }
    // Any thread.
    virtual bool isMainThread() const = 0;

    // The running application's name as the system shows it; empty when the system has none.
    virtual std::string applicationName() const = 0;

    // Makes `menu` the application menu: windows created afterwards show it and answer its
    // shortcuts. Called once, before the first window; the platform keeps its own copy.
    virtual void installApplicationMenu(Menu menu) = 0;
};

// Implemented by the backend linked into the executable. Initialises the toolkit.
Result<std::unique_ptr<Platform>> createPlatform();

}
