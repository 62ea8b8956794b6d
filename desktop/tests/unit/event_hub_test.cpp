/*
 * Exercises the shell's event routing, window lifetime, registry and host with fakes in place of
 * native windows. Recorders append to one log, so the order in which the hub asks and tells its
 * listeners can be compared as a list of strings. FakeNativeWindow reports its destruction back to
 * the Window that adopted it, which closes the loop from a close request to the destroyed event.
 * The ShellHost test queues work, runs the queue by hand and then checks that nothing gets through
 * after stop().
 */
#include "shell/event_hub.h"
#include "shell/shell_host.h"
#include "shell/window.h"
#include "shell/window_registry.h"
#include "tests/unit/main_thread_queue.h"

#include <gtest/gtest.h>

#include <future>

namespace quorvel::shell {

namespace {

// Records every event; answers close requests as told.
class Recorder final : public WindowEventListener {
public:
    // Several recorders may share one log, which shows their relative order. The log is held by
    // reference and must outlive them.
    explicit Recorder(std::string name, std::vector<std::string>& log, CloseDecision decision = CloseDecision::Close)
        : m_name(std::move(name))
        , m_log(log)
        , decision(decision)
    {
    }

    CloseDecision closeRequested(std::string const& windowLabel) override
    {
        m_log.push_back(m_name + " asked " + windowLabel);
        return decision;
    }

    void windowEvent(WindowEvent const& event) override
    {
        // The event kind is logged as the index of the variant's active alternative; entry()
        // builds the same text for the expected lists.
        m_log.push_back(m_name + " " + event.windowLabel + " " + std::to_string(event.data.index()));
        // Runs after logging, so a hook that removes its own listener still leaves an entry for
        // this event.
        if (onEvent)
            onEvent(event);
    }

    std::function<void(WindowEvent const&)> onEvent;

private:
    std::string m_name;
    std::vector<std::string>& m_log;

public:
    CloseDecision decision;
};

class FakeWebView final : public NativeWebView {
public:
    void evaluateScript(std::string const& script) override { scripts.push_back(script); }
    bridge::LogicalRect bounds() override { return {}; }
    double scaleFactor() override { return 1; }
    std::vector<std::string> scripts;
};

class FakeNativeWindow final : public NativeWindow {
public:
    explicit FakeNativeWindow(WindowClient& client, int& closes)
        : m_client(client)
        , m_closes(closes)
    {
    }
    NativeWebView& webView() override { return m_webView; }
    // Calls back before it returns, so a test can check the outcome straight away. The callback
    // comes last because the client may let go of this window in it, and no member is used
    // afterwards.
    void close() override
    {
        ++m_closes;
        m_client.destroyed();
    }
    void setMenu(std::shared_ptr<Menu const>) override { }
    void popUpMenu(std::shared_ptr<Menu const>, std::optional<LogicalPosition>) override { }
    bridge::WindowState state() override { return {}; }
    void toggleMaximize() override { }
    void performMenuItem(bridge::PredefinedMenuItem const&) override { }

private:
    WindowClient& m_client;
    int& m_closes;
    FakeWebView m_webView;
};

class NoScreen final : public Screen {
public:
    std::vector<bridge::MonitorGeometry> monitors() override { return {}; }
    std::optional<bridge::PhysicalPosition> cursorPosition() override { return std::nullopt; }
};

// Indices are taken from sample values at compile time, so reordering the variant's alternatives
// does not break the expected log.
constexpr auto kCloseRequested = bridge::WindowEventData(bridge::CloseRequested {}).index();
constexpr auto kDestroyed = bridge::WindowEventData(bridge::WindowDestroyed {}).index();
constexpr auto kResized = bridge::WindowEventData(bridge::WindowResized {}).index();

std::string entry(char const* listener, char const* window, std::size_t kind)
{
    return std::string(listener) + " " + window + " " + std::to_string(kind);
}

}

TEST(EventHub, AsksEveryListenerThenDeliversTheCloseRequest)
{
    struct Case {
        char const* name;
        CloseDecision first;
        CloseDecision second;
        CloseDecision decided;
    } const cases[] = {
        { "nobody holds", CloseDecision::Close, CloseDecision::Close, CloseDecision::Close },
        { "the first holds", CloseDecision::Keep, CloseDecision::Close, CloseDecision::Keep },
        { "the last holds", CloseDecision::Close, CloseDecision::Keep, CloseDecision::Keep },
        { "both hold", CloseDecision::Keep, CloseDecision::Keep, CloseDecision::Keep },
    };
    // A fresh hub and log per row. One Keep is enough to decide Keep, whichever listener gives it.
    for (auto const& c : cases) {
        std::vector<std::string> log;
        EventHub hub;
        hub.addListener(std::make_shared<Recorder>("a", log, c.first));
        hub.addListener(std::make_shared<Recorder>("b", log, c.second));
        EXPECT_EQ(hub.requestClose("main"), c.decided) << c.name;
        // Every listener is asked, even after one held the close back; the event follows for all.
        EXPECT_EQ(log, std::vector<std::string>({ "a asked main", "b asked main", entry("a", "main", kCloseRequested), entry("b", "main", kCloseRequested) }))
            << c.name;
    }
    EventHub empty;
    EXPECT_EQ(empty.requestClose("main"), CloseDecision::Close);
}

TEST(EventHub, ListenersMayRemoveThemselvesAndOthersWhileTold)
{
    std::vector<std::string> log;
    EventHub hub;
    auto a = std::make_shared<Recorder>("a", log);
    auto b = std::make_shared<Recorder>("b", log);
    auto c = std::make_shared<Recorder>("c", log);
    // Changes the listener list in the middle of a delivery: b goes before its turn and a new
    // recorder joins. The test's own shared pointer keeps b alive, so the address passed to
    // removeListener stays valid.
    a->onEvent = [&](WindowEvent const&) { hub.removeListener(b.get()); hub.addListener(std::make_shared<Recorder>("late", log)); };
    c->onEvent = [&](WindowEvent const&) { hub.removeListener(c.get()); };
    hub.addListener(a);
    hub.addListener(b);
    hub.addListener(c);
    hub.deliver({ "main", bridge::WindowResized { { 10, 20 } } });
    // b was removed before its turn; the listener added meanwhile hears only the next event.
    EXPECT_EQ(log, std::vector<std::string>({ entry("a", "main", kResized), entry("c", "main", kResized) }));
    log.clear();
    // Without this, a would add another "late" recorder on the second delivery. c took itself out
    // during the first, so a and late are left.
    a->onEvent = nullptr;
    hub.deliver({ "main", bridge::WindowResized { { 10, 20 } } });
    EXPECT_EQ(log, std::vector<std::string>({ entry("a", "main", kResized), entry("late", "main", kResized) }));
}

TEST(EventHub, MenuItemActivationsReachEveryListener)
{
    EventHub hub;
    std::vector<std::string> seen;
    hub.addMenuItemListener([&](MenuItemActivation const& activation) { seen.push_back("1 " + activation.itemId + " " + activation.windowLabel); });
    hub.addMenuItemListener([&](MenuItemActivation const& activation) { seen.push_back("2 " + activation.itemId); });
    hub.menuItemActivated({ "custom-item", "main" });
    EXPECT_EQ(seen, std::vector<std::string>({ "1 custom-item main", "2 custom-item" }));
}

TEST(Window, CloseRequestsFollowTheDecisionAndDestructionIsReported)
{
    for (auto decision : { CloseDecision::Close, CloseDecision::Keep }) {
        std::vector<std::string> log;
        EventHub hub;
        auto recorder = std::make_shared<Recorder>("r", log, decision);
        hub.addListener(recorder);
        int destroyedCalls = 0;
        int closes = 0;
        Window window("main", hub, [&](Window& gone) {
            EXPECT_EQ(&gone.webView(), &gone.webView());
            ++destroyedCalls;
        });
        // The window is the fake's client, so it has to exist first and receive its native half
        // afterwards.
        window.adopt(std::make_unique<FakeNativeWindow>(window, closes));
        ASSERT_TRUE(window.webView().attached());

        // The backend's question (the close button) and a plugin's request take the same path.
        EXPECT_EQ(window.closeRequested(), decision == CloseDecision::Close);
        // closeRequested() above only answers whether the close may go ahead; requestClose() also
        // carries it out. That is why one close is counted below and not two.
        window.requestClose();
        if (decision == CloseDecision::Keep) {
            EXPECT_EQ(closes, 0);
            EXPECT_EQ(destroyedCalls, 0);
            EXPECT_TRUE(window.webView().attached());
            continue;
        }
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(destroyedCalls, 1);
        EXPECT_FALSE(window.webView().attached());
        EXPECT_EQ(log.back(), entry("r", "main", kDestroyed));
    }
}

TEST(WindowRegistry, FindsWindowsAndWebViewsByLabelUntilRemoved)
{
    EventHub hub;
    WindowRegistry registry;
    EXPECT_TRUE(registry.empty());
    EXPECT_TRUE(registry.add(std::make_unique<Window>("main", hub, nullptr)));
    EXPECT_TRUE(registry.add(std::make_unique<Window>("second", hub, nullptr)));
    // A label already in use is refused, and so is a null window; the size of 1 at the end
    // confirms that neither left an entry.
    EXPECT_FALSE(registry.add(std::make_unique<Window>("main", hub, nullptr)));
    EXPECT_FALSE(registry.add(nullptr));

    EXPECT_EQ(registry.windowLabels(), std::vector<std::string>({ "main", "second" }));
    EXPECT_EQ(registry.webViews(), std::vector<bridge::WebViewIdentity>({ { "main", "main" }, { "second", "second" } }));
    auto* second = registry.findWindow("second");
    ASSERT_TRUE(second);
    EXPECT_EQ(registry.findWebView("second"), &second->webView());
    EXPECT_EQ(registry.findWindow("Main"), nullptr);
    EXPECT_EQ(registry.findWebView(""), nullptr);

    // Removal hands ownership back. `removed` keeps the window alive, so `second` can still be
    // passed to the second remove(), which finds nothing and returns null.
    auto removed = registry.remove(*second);
    EXPECT_EQ(removed.get(), second);
    EXPECT_EQ(registry.findWindow("second"), nullptr);
    EXPECT_EQ(registry.remove(*second), nullptr);
    EXPECT_EQ(registry.size(), 1u);
}

namespace {

class CountingSink final : public bridge::EventSink {
public:
    void emit(bridge::Event const& event) override { names.push_back(event.name); }
    std::vector<std::string> names;
};

// Sets `flag` when destroyed: tells a task that was dropped from one that never existed.
struct DropFlag {
    std::shared_ptr<bool> flag = std::make_shared<bool>(false);
    DropFlag() = default;
    // The source gives up its flag. Otherwise the moved-from guard would set it on destruction
    // although the task still exists.
    DropFlag(DropFlag&& other) noexcept
        : flag(std::exchange(other.flag, nullptr))
    {
    }
    ~DropFlag()
    {
        if (flag)
            *flag = true;
    }
};

}

TEST(ShellHost, ReachesWindowsOnTheMainThreadAndDropsEverythingOnceStopped)
{
    test::MainThreadQueue mainThread;
    EventHub hub;
    WindowRegistry registry;
    registry.add(std::make_unique<Window>("main", hub, nullptr));
    auto* window = registry.findWindow("main");
    int closes = 0;
    auto native = std::make_unique<FakeNativeWindow>(*window, closes);
    // Taken before ownership moves to the window. The fake stays at the same heap address, so the
    // reference remains good for reading the scripts later.
    auto& page = static_cast<FakeWebView&>(native->webView());
    window->adopt(std::move(native));
    window->webView().pageLoadCommitted("quorvel://localhost/");

    NoScreen screen;
    ShellHost host(mainThread.poster(), [] { return true; }, registry, hub, screen);
    std::vector<std::string> found;
    host.evaluateScript("main", "first");
    // No web view has this label, so its script is missing from the list below.
    host.evaluateScript("elsewhere", "dropped");
    host.withWebView("main", [&](bridge::HostWebView* webView) { found.push_back(webView ? webView->identity().webViewLabel : "none"); });
    host.withWindow("gone", [&](bridge::HostWindow* other) { found.push_back(other ? other->label() : "none"); });
    std::promise<void> workerDone;
    host.runOnWorker([&] {
        host.evaluateScript("main", "from a worker");
        workerDone.set_value();
    });
    // Waits until the worker has posted its script. Its place after "first" is then fixed, and
    // mainThread.run() below cannot start too early.
    workerDone.get_future().wait();
    EXPECT_TRUE(page.scripts.empty());
    mainThread.run();
    EXPECT_EQ(page.scripts, std::vector<std::string>({ "first", "from a worker" }));
    EXPECT_EQ(found, std::vector<std::string>({ "main", "none" }));
    EXPECT_EQ(host.findWebView("main"), &window->webView());
    EXPECT_EQ(host.findWindow("none"), nullptr);

    auto sink = std::make_shared<CountingSink>();
    // Events emitted before a sink is installed are lost, not saved up for it.
    host.emitEvent({ "before-the-sink" });
    host.setEventSink(sink);
    host.emitEvent({ "with-the-sink" });
    EXPECT_EQ(sink->names, std::vector<std::string>({ "with-the-sink" }));

    host.stop();
    DropFlag posted;
    DropFlag worked;
    // Copied before the guards move into the tasks, because moving leaves the locals without a
    // flag.
    auto postedFlag = posted.flag;
    auto workedFlag = worked.flag;
    bool ran = false;
    host.evaluateScript("main", "after the end");
    host.postToMainThread([&ran, posted = std::move(posted)] { ran = true; });
    host.runOnWorker([&ran, worked = std::move(worked)] { ran = true; });
    host.emitEvent({ "after-the-end" });
    // The host turns work away at posting time: the queue stays empty, and the true flags below
    // show that both refused tasks were destroyed, not kept somewhere.
    EXPECT_EQ(mainThread.pending(), 0u);
    mainThread.run();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(*postedFlag);
    EXPECT_TRUE(*workedFlag);
    // Still the two scripts and the one event from before stop().
    EXPECT_EQ(page.scripts.size(), 2u);
    EXPECT_EQ(sink->names.size(), 1u);
}

}
