/*
 * Fakes the host side of the bridge so that plugins can be tested in one thread without a toolkit.
 * PluginUnderTest owns a FakeHost and passes itself to the plugin's setUp, which fills its command
 * table. Its invoke() sends a command through that table with a resolver that delivers at once,
 * and turns the outcome into text. The fakes report state that the test puts in their public
 * fields, and record there much of what the plugin asks for. Worker tasks can be held back to
 * observe invocations that have no answer yet.
 */
#pragma once

#include "bridge/command_table.h"
#include "bridge/plugin.h"
#include "bridge/plugin_host.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::test {

// A window for plugin tests: its state is whatever the test sets; without one it has no native
// window.
class FakeWindow final : public bridge::HostWindow {
public:
    explicit FakeWindow(std::string label)
        : m_label(std::move(label))
    {
    }

    std::string const& label() const override { return m_label; }
    std::vector<std::string> webViewLabels() const override { return { m_label }; }
    void requestClose() override { }
    void destroy() override { }
    Result<bridge::WindowState> state() const override
    {
        // Falls back to the interface's own answer, so a plugin meets what a window gives when it
        // does not supply its state.
        if (!windowState)
            return HostWindow::state();
        return *windowState;
    }
    void toggleMaximize() override { ++maximizeToggles; }
    Result<void> setMenu(std::shared_ptr<bridge::Menu const> shown) override
    {
        // A null menu is stored like any other. The counter lets a test notice that the same menu
        // was set again, which the pointer alone would not show.
        menu = std::move(shown);
        ++menuSets;
        return {};
    }
    Result<void> popUpMenu(std::shared_ptr<bridge::Menu const> shown, std::optional<LogicalPosition> at) override
    {
        popUp = std::move(shown);
        popUpAt = at;
        return {};
    }

    Result<void> performMenuItem(bridge::PredefinedMenuItem const& item) override
    {
        // Keeps the kind and drops the rest of the item.
        performed.push_back(item.kind);
        return {};
    }

    std::optional<bridge::WindowState> windowState;
    int maximizeToggles = 0;
    // The predefined items acted on, in order.
    std::vector<bridge::PredefinedMenuItemKind> performed;
    // The menu the window shows, and the last one popped up over it.
    std::shared_ptr<bridge::Menu const> menu;
    int menuSets = 0;
    std::shared_ptr<bridge::Menu const> popUp;
    // Empty both before any pop-up and after one without a position; popUp tells the two apart.
    std::optional<LogicalPosition> popUpAt;

private:
    std::string m_label;
};

// Holds an identity and optional state. Scripts sent to it are discarded, and its committed URL
// stays empty because nothing assigns it.
class FakeWebView final : public bridge::HostWebView {
public:
    explicit FakeWebView(bridge::WebViewIdentity identity)
        : m_identity(std::move(identity))
    {
    }

    bridge::WebViewIdentity const& identity() const override { return m_identity; }
    void evaluateScript(std::string) override { }
    std::string const& committedUrl() const override { return m_url; }
    Result<bridge::WebViewState> state() const override
    {
        if (!webViewState)
            return HostWebView::state();
        return *webViewState;
    }

    std::optional<bridge::WebViewState> webViewState;

private:
    bridge::WebViewIdentity m_identity;
    std::string m_url;
};

// A host whose main thread is the test's: posted work and workers' tasks run at once.
class FakeHost final : public bridge::PluginHost {
public:
    // The work has finished before this returns, so code after a post sees its effects at once,
    // unlike with a real queue.
    void postToMainThread(MainThreadPoster::Work work) override { work(); }
    MainThreadPoster mainThreadPoster() const override
    {
        // The lambda captures nothing, so the poster may outlive this host.
        return MainThreadPoster([](MainThreadPoster::Work work) { work(); });
    }
    void runOnWorker(std::move_only_function<void()> task) override
    {
        // Counts tasks as they are submitted, held ones included. The flag is read at that moment
        // too, so clearing it later does not run what is already held.
        ++workerTasks;
        if (holdWorkerTasks)
            heldTasks.push_back(std::move(task));
        else
            task();
    }
    // Runs the held tasks in order and lets them go.
    void runHeldTasks()
    {
        // The list is taken out before the loop, so a task that submits another does not disturb
        // the iteration. If tasks are still being held, the new one waits for the next call.
        auto tasks = std::move(heldTasks);
        heldTasks.clear();
        for (auto& task : tasks)
            task();
    }
    // True inside worker tasks as well, since they run on the test's thread.
    bool isMainThread() const override { return true; }

    std::vector<std::string> windowLabels() const override
    {
        std::vector<std::string> labels;
        for (auto const& window : windows)
            labels.push_back(window->label());
        return labels;
    }
    std::vector<bridge::WebViewIdentity> webViews() const override
    {
        std::vector<bridge::WebViewIdentity> identities;
        for (auto const& webView : webViewList)
            identities.push_back(webView->identity());
        return identities;
    }
    // The pointer is borrowed from the host and is null for an unknown label. Among windows with
    // equal labels the first one added is found.
    bridge::HostWindow* findWindow(std::string_view label) override
    {
        for (auto const& window : windows) {
            if (window->label() == label)
                return window.get();
        }
        return nullptr;
    }
    bridge::HostWebView* findWebView(std::string_view label) override
    {
        for (auto const& webView : webViewList) {
            if (webView->identity().webViewLabel == label)
                return webView.get();
        }
        return nullptr;
    }
    // The action runs exactly once, before this returns, and receives null when the label is
    // unknown.
    void withWebView(std::string label, std::move_only_function<void(bridge::HostWebView*)> action) override { action(findWebView(label)); }
    void withWindow(std::string label, std::move_only_function<void(bridge::HostWindow*)> action) override { action(findWindow(label)); }
    void evaluateScript(std::string, std::string) override { }

    void addWindowEventListener(std::shared_ptr<bridge::WindowEventListener> listener) override { listeners.push_back(std::move(listener)); }
    void removeWindowEventListener(bridge::WindowEventListener const*) override { }
    void addMenuItemListener(std::function<void(bridge::MenuItemActivation const&)> listener) override
    {
        menuItemListeners.push_back(std::move(listener));
    }
    // As when the user chooses the custom item `itemId` in the window labelled `windowLabel`.
    void chooseMenuItem(std::string windowLabel, std::string itemId)
    {
        // Listeners run in the order they were added, and each gets its own copy of the two
        // strings.
        for (auto const& listener : menuItemListeners)
            listener({ .itemId = itemId, .windowLabel = windowLabel });
    }
    void setEventSink(std::shared_ptr<bridge::EventSink>) override { }
    void emitEvent(bridge::Event event) override { emitted.push_back(std::move(event)); }
    void addRunEventListener(std::shared_ptr<bridge::RunEventListener>) override { }

    Result<std::uint32_t> listenToEvent(bridge::WebViewIdentity const& webView, std::string const& event, bridge::EventTarget target,
        std::uint32_t handler) override
    {
        // With events switched off, the interface's default answers and nothing is recorded.
        if (!eventsAvailable)
            return PluginHost::listenToEvent(webView, event, std::move(target), handler);
        listened.push_back({ webView, event, std::move(target), handler });
        // The id is the new count plus 6: the first listener gets 7 and the second 8. An id
        // therefore differs from the listener's position in the list, and a test must not use it
        // as an index.
        return std::uint32_t(listened.size() + 6);
    }
    void unlistenFromEvent(std::string const& webViewLabel, std::string const& event, std::uint32_t id) override
    {
        // The matching entry stays in `listened`, so later ids keep rising and are not reused.
        unlistened.push_back({ webViewLabel, event, id });
    }

    std::vector<bridge::MonitorGeometry> monitors() const override { return screen; }
    std::optional<bridge::PhysicalPosition> cursorPosition() const override { return cursor; }

    FakeWindow& addWindow(std::string label)
    {
        // Each window comes with a web view of the same label. Both are held by unique_ptr, so the
        // returned reference stays valid when more windows are added and the vectors grow.
        windows.push_back(std::make_unique<FakeWindow>(label));
        webViewList.push_back(std::make_unique<FakeWebView>(bridge::WebViewIdentity { label, label }));
        return *windows.back();
    }
    // The label must belong to a window already added, since the lookup result is dereferenced.
    // The cast holds because the list contains FakeWebView objects.
    FakeWebView& webView(std::string_view label) { return *static_cast<FakeWebView*>(findWebView(label)); }

    // The arguments of one subscription. The defaulted comparison lets a test compare whole
    // records.
    struct Listened {
        bridge::WebViewIdentity webView;
        std::string event;
        bridge::EventTarget target;
        std::uint32_t handler;
        bool operator==(Listened const&) const = default;
    };
    struct Unlistened {
        std::string webViewLabel;
        std::string event;
        std::uint32_t id;
        bool operator==(Unlistened const&) const = default;
    };

    std::vector<std::unique_ptr<FakeWindow>> windows;
    std::vector<std::unique_ptr<FakeWebView>> webViewList;
    std::vector<std::shared_ptr<bridge::WindowEventListener>> listeners;
    std::vector<bridge::MonitorGeometry> screen;
    std::optional<bridge::PhysicalPosition> cursor;
    bool eventsAvailable = true;
    std::vector<Listened> listened;
    std::vector<std::function<void(bridge::MenuItemActivation const&)>> menuItemListeners;
    std::vector<bridge::Event> emitted;
    std::vector<Unlistened> unlistened;
    int workerTasks = 0;
    // Worker tasks wait in heldTasks until runHeldTasks(), as behind busy workers.
    bool holdWorkerTasks = false;
    std::vector<std::move_only_function<void()>> heldTasks;
};

// Two windows on a desk of two monitors: "main" at scale 2 on the second monitor, "tools" at
// scale 1 straddling both but mostly on the first. Logical geometry as the toolkit reports it.
inline void furnishDesk(FakeHost& host)
{
    // The second monitor starts at logical x 960 with scale 2, which is physical 1920, just where
    // the first one ends. The logical rectangles overlap although the physical ones meet, so a
    // plugin that compares logical positions across monitors gets wrong answers here.
    host.screen = {
        { "DP-1", { 0, 0, 1920, 1080 }, { 0, 30, 1920, 1050 }, 1, false },
        { "HDMI-1", { 960, 0, 1280, 720 }, { 1000, 0, 1240, 720 }, 2, true },
    };
    // On the second monitor this is logical (1250, 350), which lies inside the "main" window.
    host.cursor = bridge::PhysicalPosition { 2500, 700 };

    bridge::WindowState main;
    main.title = "Quorvel";
    // The inner area starts 37 below the outer one and is 37 shorter, 447 against 410, with equal
    // widths: the frame takes room at the top alone.
    main.inner = { 1100, 137, 665, 410 };
    main.outer = { 1100, 100, 665, 447 };
    main.scaleFactor = 2;
    main.theme = Theme::Dark;
    main.focused = true;
    host.addWindow("main").windowState = main;

    bridge::WindowState tools;
    tools.title = "Tools";
    // The window spans x 1500 to 2300. The first monitor ends at 1920, so it holds 420 of the 800
    // and the second 380.
    tools.inner = { 1500, 40, 800, 600 };
    tools.outer = { 1500, 10, 800, 630 };
    tools.maximized = true;
    tools.resizable = false;
    tools.maximizable = false;
    tools.visible = false;
    host.addWindow("tools").windowState = tools;

    // A window whose native window is gone.
    host.addWindow("closing");
}

// A plugin set up on a FakeHost, and its commands invoked as a page in `caller` would.
class PluginUnderTest final : public bridge::PluginSetup {
public:
    // Keeps a reference to the plugin, which must therefore outlive this object.
    explicit PluginUnderTest(bridge::Plugin& plugin)
        : m_plugin(plugin)
    {
        // The host and the table are already constructed here, as members are initialised before
        // the constructor's body. The host has no windows yet; tests add them afterwards through
        // fakeHost.
        plugin.setUp(*this);
    }

    bridge::PluginHost& host() override { return fakeHost; }
    bridge::CommandTable& commands() override { return m_table; }
    void addPageScript(std::string) override { }

    // The answer as text: the JSON of a success, "bytes <n>" for bytes, "error: <message>";
    // "pending" while a held worker task has yet to answer (see answers()).
    std::string invoke(std::string command, bridge::InvokeBody body = nlohmann::json::object(),
        bridge::WebViewIdentity caller = { "main", "main" })
    {
        // Shared between this object and the delivery callback, so an answer from a task released
        // later still has a place to go, and answers() can find it.
        auto outcomes = std::make_shared<std::vector<bridge::InvokeOutcome>>();
        m_outcomes.push_back(outcomes);
        {
            // The resolver and the call end with this scope unless the handler took them over, so
            // anything their destruction delivers is in the list before it is read.
            bridge::InvokeResolver resolver(MainThreadPoster([](MainThreadPoster::Work work) { work(); }),
                [outcomes](bridge::InvokeOutcome outcome) { outcomes->push_back(std::move(outcome)); });
            bridge::Invocation call { command, std::move(body), {}, std::move(caller), std::move(resolver) };
            if (!m_table.handle(call))
                return "not found";
        }
        // Looks at whether any task is held, not whether it belongs to this command. With none
        // held, a missing answer is reported as "answered 0 times".
        if (outcomes->empty() && !fakeHost.heldTasks.empty())
            return "pending";
        return describe(*outcomes);
    }

    // Every invocation's answer so far, in the order they were made.
    std::vector<std::string> answers()
    {
        std::vector<std::string> described;
        // Here an empty list reads "pending" whether or not tasks are held. Describing the answers
        // again also rewrites lastBytes, which ends up with the bytes of the last invocation that
        // returned some.
        for (auto const& outcomes : m_outcomes)
            described.push_back(outcomes->empty() ? "pending" : describe(*outcomes));
        return described;
    }

    FakeHost fakeHost;
    // The payload behind the latest "bytes <n>" text; other kinds of answer leave it as it was.
    bridge::Bytes lastBytes;

private:
    std::string describe(std::vector<bridge::InvokeOutcome> const& outcomes)
    {
        // The size is tested first, so the element is not read from an empty list. A single
        // outcome that holds no answer is also refused, as "answered 1 times".
        if (outcomes.size() != 1 || !outcomes[0])
            return "answered " + std::to_string(outcomes.size()) + " times";
        // An error carries its message as a JSON string, so it is parsed to strip the quotes and
        // escapes: "\"gone\"" becomes "error: gone". An error of another JSON type would make the
        // conversion throw.
        return std::visit(
            [&](auto const& answer) -> std::string {
                using Answer = std::decay_t<decltype(answer)>;
                if constexpr (std::is_same_v<Answer, bridge::JsonSuccess>)
                    return answer.json;
                else if constexpr (std::is_same_v<Answer, bridge::BytesSuccess>) {
                    lastBytes = answer.bytes;
                    return "bytes " + std::to_string(answer.bytes.size());
                } else
                    return "error: " + nlohmann::json::parse(answer.json).template get<std::string>();
            },
            *outcomes[0]);
    }

    bridge::Plugin& m_plugin;
    bridge::CommandTable m_table;
    std::vector<std::shared_ptr<std::vector<bridge::InvokeOutcome>>> m_outcomes;
};

}
