/*
 * Runs the event plugin against a fake host, from a page's command to the script evaluated in its
 * web view. The fixture sets the plugin up once; invoke() then calls a command through the command
 * table, runs the host's queue and returns the answer. Listeners, emissions and window events all
 * act on the state of that one plugin, so identifiers keep counting within a test. Scripts pile up
 * in the fake web view until takeScripts() empties it, which keeps registration scripts out of the
 * deliveries being compared.
 */
#include "plugins/event/event_plugin.h"

#include "plugins/event/event_name.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <thread>
#include <variant>

namespace quorvel::plugins::event {

namespace {

// A web view that records what it was asked to evaluate.
class RecordingWebView final : public bridge::HostWebView {
public:
    explicit RecordingWebView(std::string label)
        : m_identity { label, label }
    {
    }
    bridge::WebViewIdentity const& identity() const override { return m_identity; }
    void evaluateScript(std::string script) override { scripts.push_back(std::move(script)); }
    std::string const& committedUrl() const override { return m_url; }

    std::vector<std::string> scripts;

private:
    bridge::WebViewIdentity m_identity;
    std::string m_url = "quorvel://localhost/index.html";
};

// The host as the event plugin uses it: posted work waits in a queue until run() on the test's
// thread, which stands for the main thread.
class FakeHost final : public bridge::PluginHost {
public:
    void postToMainThread(MainThreadPoster::Work work) override { mainThreadPoster().post(std::move(work)); }
    MainThreadPoster mainThreadPoster() const override
    {
        // The poster captures this host, so the host must outlive each copy. The queue and its
        // lock are mutable because this method is const, and the lock is needed because one test
        // posts from another thread.
        return MainThreadPoster([this](MainThreadPoster::Work work) {
            std::lock_guard lock(m_lock);
            m_posted.push_back(std::move(work));
        });
    }
    // Runs the task at once on the caller's thread, so no test has to wait for a worker.
    void runOnWorker(std::move_only_function<void()> task) override { task(); }
    bool isMainThread() const override { return true; }
    std::vector<std::string> windowLabels() const override { return { "main" }; }
    std::vector<bridge::WebViewIdentity> webViews() const override { return { main.identity() }; }
    bridge::HostWindow* findWindow(std::string_view) override { return nullptr; }
    // Clearing `mainOpen` makes the web view look closed without destroying the object, so its
    // recorded scripts can still be read.
    bridge::HostWebView* findWebView(std::string_view label) override { return label == "main" && mainOpen ? &main : nullptr; }
    void withWebView(std::string label, std::move_only_function<void(bridge::HostWebView*)> action) override
    {
        postToMainThread([this, label, action = std::move(action)]() mutable { action(findWebView(label)); });
    }
    void withWindow(std::string, std::move_only_function<void(bridge::HostWindow*)> action) override { action(nullptr); }
    void evaluateScript(std::string label, std::string script) override
    {
        // Looks the label up when the work runs, not when it is posted. A web view that goes away
        // in between simply gets no script.
        postToMainThread([this, label, script = std::move(script)]() mutable {
            if (auto* webView = findWebView(label))
                webView->evaluateScript(std::move(script));
        });
    }
    void addWindowEventListener(std::shared_ptr<bridge::WindowEventListener> listener) override { windowListener = std::move(listener); }
    void removeWindowEventListener(bridge::WindowEventListener const*) override { windowListener.reset(); }
    void addRunEventListener(std::shared_ptr<bridge::RunEventListener>) override { }
    void addMenuItemListener(std::function<void(bridge::MenuItemActivation const&)>) override { }
    void setEventSink(std::shared_ptr<bridge::EventSink> installed) override { sink = std::move(installed); }
    // Needs a sink, which the plugin installs during setUp(); the fixture has done that before any
    // test body runs.
    void emitEvent(bridge::Event event) override { sink->emit(event); }

    // Runs what was posted, in posting order.
    void run()
    {
        for (;;) {
            MainThreadPoster::Work work;
            {
                // Locked only while taking one item. Work may post more work, which takes the same
                // non-recursive lock, so it must be free by then; such work still runs before
                // run() returns.
                std::lock_guard lock(m_lock);
                if (m_posted.empty())
                    return;
                work = std::move(m_posted.front());
                m_posted.pop_front();
            }
            work();
        }
    }

    RecordingWebView main { "main" };
    bool mainOpen = true;
    std::shared_ptr<bridge::WindowEventListener> windowListener;
    std::shared_ptr<bridge::EventSink> sink;

private:
    mutable std::mutex m_lock;
    mutable std::deque<MainThreadPoster::Work> m_posted;
};

class FakeSetup final : public bridge::PluginSetup {
public:
    explicit FakeSetup(bridge::PluginHost& host)
        : m_host(host)
    {
    }
    bridge::PluginHost& host() override { return m_host; }
    bridge::CommandTable& commands() override { return table; }
    void addPageScript(std::string source) override { scripts.push_back(std::move(source)); }

    bridge::CommandTable table;
    std::vector<std::string> scripts;

private:
    bridge::PluginHost& m_host;
};

// Shared by invoke() and the resolver's callback; the optional stays empty until the command is
// answered.
struct Answer {
    std::optional<bridge::InvokeResponse> response;
};

class EventPluginTest : public ::testing::Test {
protected:
    EventPluginTest() { plugin.setUp(setup); }

    // Invokes `command` from the page in "main" and returns its answer once the host has run.
    bridge::InvokeResponse invoke(std::string command, nlohmann::json arguments)
    {
        auto answer = std::make_shared<Answer>();
        {
            // Lives only in this block, so it is gone before the queue runs. Answering must not
            // depend on the Invocation still existing.
            bridge::Invocation call {
                .command = std::move(command),
                .body = std::move(arguments),
                .headers = {},
                .webView = { "main", "main" },
                .resolver = bridge::InvokeResolver(host.mainThreadPoster(),
                    [answer](bridge::InvokeOutcome outcome) { answer->response = std::move(outcome); }),
            };
            EXPECT_TRUE(setup.table.handle(call));
        }
        host.run();
        EXPECT_TRUE(answer->response.has_value());
        // If no answer came, the caller gets an ErrorAnswer to inspect instead of reading an empty
        // optional.
        return answer->response.value_or(bridge::ErrorAnswer { "\"no answer\"" });
    }

    std::uint32_t listen(std::string const& event, nlohmann::json target)
    {
        auto const answer = invoke("listen", { { "event", event }, { "target", target }, { "handler", 77u } });
        EXPECT_TRUE(std::holds_alternative<bridge::JsonSuccess>(answer)) << (std::holds_alternative<bridge::ErrorAnswer>(answer) ? std::get<bridge::ErrorAnswer>(answer).json : "");
        // The answer is the identifier as JSON text, such as "0". An error answer makes std::get
        // throw, which ends the test.
        return std::stoul(std::get<bridge::JsonSuccess>(answer).json);
    }

    std::vector<std::string> takeScripts()
    {
        // Runs waiting work first, then hands over the scripts and leaves the list empty, so the
        // next call returns only newer ones.
        host.run();
        return std::exchange(host.main.scripts, {});
    }

    // Members are destroyed in reverse order, so the host outlives the setup and the plugin that
    // were given access to it.
    FakeHost host;
    FakeSetup setup { host };
    EventPlugin plugin;
};

// Builds the complete expected script. `payload` is inserted as JSON text and `ids` as a bracketed
// list such as "[0,1]".
std::string delivery(std::string const& event, std::string const& payload, std::string const& ids)
{
    return "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && fn({event: '" + event + "', payload: "
        + payload + "}, " + ids + ") })()";
}

}

TEST_F(EventPluginTest, RegistersItsFourCommandsAndThePageScript)
{
    EXPECT_EQ(plugin.name(), "event");
    EXPECT_EQ(setup.table.names(), (std::vector<std::string> { "listen", "unlisten", "emit", "emit_to" }));
    ASSERT_EQ(setup.scripts.size(), 1u);
    EXPECT_NE(setup.scripts[0].find("'__QUORVEL_EVENT_PLUGIN_INTERNALS__'"), std::string::npos);
    ASSERT_TRUE(host.sink);
    ASSERT_TRUE(host.windowListener);
}

TEST_F(EventPluginTest, ListenAnswersTheIdentifierAfterItsRegistrationScript)
{
    EXPECT_EQ(listen("e2e", { { "kind", "Any" } }), 0u);
    auto const scripts = takeScripts();
    ASSERT_EQ(scripts.size(), 1u);
    // Matches a fragment that ties together the event name, the identifier 0, the target's JSON
    // and the handler number passed by listen().
    EXPECT_NE(scripts[0].find("'e2e'], '0', {\n    value: { target: {\"kind\":\"Any\"}, handlerId: 77 },"), std::string::npos) << scripts[0];
    EXPECT_EQ(listen("e2e", { { "kind", "Window" }, { "label", "main" } }), 1u);
}

TEST_F(EventPluginTest, EmitAndEmitToDeliverOnceToTheReachedListeners)
{
    auto const any = listen("ping", { { "kind", "Any" } });
    auto const app = listen("ping", { { "kind", "App" } });
    auto const window = listen("ping", { { "kind", "Window" }, { "label", "main" } });
    // Discards the three registration scripts, leaving only deliveries to compare.
    takeScripts();

    // The quote and U+2028 pass through as they are, while JSON doubles the backslash.
    EXPECT_EQ(invoke("emit", { { "event", "ping" }, { "payload", { { "a", "'\u2028\\" } } } }), bridge::InvokeResponse(bridge::JsonSuccess { "null" }));
    EXPECT_EQ(takeScripts(), std::vector<std::string> { delivery("ping", R"({"a":"')" "\u2028" R"(\\"})",
                                 "[" + std::to_string(any) + "," + std::to_string(app) + "," + std::to_string(window) + "]") });

    // A missing payload is sent as null.
    invoke("emit", { { "event", "ping" } });
    EXPECT_EQ(takeScripts(), std::vector<std::string> { delivery("ping", "null", "[0,1,2]") });

    // An App target reaches the Any listener 0 and the App listener 1, but not the Window listener
    // 2.
    invoke("emit_to", { { "target", { { "kind", "App" } } }, { "event", "ping" }, { "payload", 3 } });
    EXPECT_EQ(takeScripts(), std::vector<std::string> { delivery("ping", "3", "[0,1]") });

    invoke("emit", { { "event", "nobody-listens" } });
    EXPECT_TRUE(takeScripts().empty());
}

TEST_F(EventPluginTest, UnlistenStopsDelivery)
{
    auto const first = listen("ping", { { "kind", "Any" } });
    listen("ping", { { "kind", "Any" } });
    EXPECT_EQ(invoke("unlisten", { { "event", "ping" }, { "eventId", first } }), bridge::InvokeResponse(bridge::JsonSuccess { "null" }));
    takeScripts();
    invoke("emit", { { "event", "ping" } });
    EXPECT_EQ(takeScripts(), std::vector<std::string> { delivery("ping", "null", "[1]") });
}

TEST_F(EventPluginTest, BadArgumentsAreRefusedWithTheirTexts)
{
    // The same text is expected from all four commands, each time behind a prefix naming the
    // argument and the command.
    std::string const name = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
    struct Case {
        char const* command;
        nlohmann::json arguments;
        std::string error;
    };
    Case const cases[] = {
        { "listen", { { "event", "my event" }, { "target", { { "kind", "Any" } } }, { "handler", 1u } }, "invalid args `event` for command `listen`: " + name },
        { "unlisten", { { "event", "a.b" }, { "eventId", 0u } }, "invalid args `event` for command `unlisten`: " + name },
        { "emit", { { "event", "a\u2028b" } }, "invalid args `event` for command `emit`: " + name },
        { "emit_to", { { "target", { { "kind", "Any" } } }, { "event", "'" } }, "invalid args `event` for command `emit_to`: " + name },
        { "listen", { { "event", "e" }, { "target", { { "kind", "Nobody" } } }, { "handler", 1u } },
            "invalid args `target` for command `listen`: unknown variant `Nobody`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`" },
        { "emit_to", { { "target", { { "kind", "Webview" } } }, { "event", "e" } }, "invalid args `target` for command `emit_to`: missing field `label`" },
        { "listen", { { "event", "e" }, { "target", { { "kind", "Any" } } } }, "invalid args `handler` for command `listen`: command listen missing required key handler" },
        { "unlisten", { { "event", "e" }, { "eventId", -1 } }, "invalid args `eventId` for command `unlisten`: invalid value: integer `-1`, expected u32" },
    };
    for (auto const& [command, arguments, error] : cases) {
        auto const answer = invoke(command, arguments);
        ASSERT_TRUE(std::holds_alternative<bridge::ErrorAnswer>(answer)) << command;
        // The error travels as a JSON string, so the expected text is dumped to gain the same
        // quotes and escapes.
        EXPECT_EQ(std::get<bridge::ErrorAnswer>(answer).json, nlohmann::json(error).dump()) << command;
    }
    EXPECT_TRUE(takeScripts().empty());
}

TEST_F(EventPluginTest, WindowEventsBecomePageEventsAndCloseRequestsAreDecided)
{
    auto& listener = *host.windowListener;
    EXPECT_EQ(listener.closeRequested("main"), bridge::CloseDecision::Close);
    // An Any listener hears about the close but does not hold it back; the Window listener
    // registered next does, and for main alone.
    listen(shellEventName("close-requested"), { { "kind", "Any" } });
    EXPECT_EQ(listener.closeRequested("main"), bridge::CloseDecision::Close);
    listen(shellEventName("close-requested"), { { "kind", "Window" }, { "label", "main" } });
    EXPECT_EQ(listener.closeRequested("main"), bridge::CloseDecision::Keep);
    EXPECT_EQ(listener.closeRequested("other"), bridge::CloseDecision::Close);
    takeScripts();

    listener.windowEvent({ "main", bridge::CloseRequested {} });
    EXPECT_EQ(takeScripts(), std::vector<std::string> { delivery("quorvel://close-requested", "null", "[0,1]") });
    // Listener 1 targets main, so an event of another window reaches only listener 0.
    listener.windowEvent({ "other", bridge::CloseRequested {} });
    EXPECT_EQ(takeScripts(), std::vector<std::string> { delivery("quorvel://close-requested", "null", "[0]") });

    // A destroyed window's listeners go with it: nothing holds a later close back.
    listener.windowEvent({ "main", bridge::WindowDestroyed {} });
    takeScripts();
    EXPECT_EQ(listener.closeRequested("main"), bridge::CloseDecision::Close);
}

TEST_F(EventPluginTest, ANewPageOrTheEndOfItsWebProcessDropsThePagesListeners)
{
    std::function<void()> const ends[] = {
        [&] { plugin.onPageLoad({ "main", "main" }, bridge::PageLoadEvent::Started, "quorvel://localhost/index.html"); },
        [&] { plugin.onWebProcessTerminated({ "main", "main" }); },
    };
    for (auto const& end : ends) {
        // Each round registers its listeners anew, because the previous ending has removed them.
        listen(shellEventName("close-requested"), { { "kind", "Window" }, { "label", "main" } });
        listen("tick", { { "kind", "Any" } });
        // Finished belongs to the same page and must keep the listeners; Keep on the next line
        // shows they are still there. Started is what ends the previous page.
        plugin.onPageLoad({ "main", "main" }, bridge::PageLoadEvent::Finished, "quorvel://localhost/index.html");
        EXPECT_EQ(host.windowListener->closeRequested("main"), bridge::CloseDecision::Keep);
        takeScripts();

        end();
        EXPECT_EQ(host.windowListener->closeRequested("main"), bridge::CloseDecision::Close);
        // An Any listener was registered for tick, so silence here means that it was dropped along
        // with the close listener.
        host.emitEvent({ "tick", { bridge::EventTarget::Kind::Any, "" }, "1" });
        EXPECT_TRUE(takeScripts().empty());
    }
}

TEST_F(EventPluginTest, EmissionsFromOtherThreadsArePostedInOrderAndAWebViewGoneEndsThem)
{
    listen("tick", { { "kind", "Any" } });
    takeScripts();
    // Joined before anything is checked, so the three posts are complete and the scripts can be
    // read without a data race.
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            host.emitEvent({ "tick", { bridge::EventTarget::Kind::Any, "" }, std::to_string(i) });
    }).join();
    EXPECT_TRUE(host.main.scripts.empty()) << "nothing is evaluated off the main thread";
    EXPECT_EQ(takeScripts(), (std::vector<std::string> { delivery("tick", "0", "[0]"), delivery("tick", "1", "[0]"), delivery("tick", "2", "[0]") }));

    host.emitEvent({ "tick", { bridge::EventTarget::Kind::App, "" }, "4" });
    // Closed after the emission but before the queue runs. An App target does reach an Any
    // listener, so the missing script is due to the failed lookup.
    host.mainOpen = false;
    EXPECT_TRUE(takeScripts().empty());
}

}
