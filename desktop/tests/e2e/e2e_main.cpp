// The application as shipped, plus what the end-to-end tests need to observe it: the opener's
// launcher taken from the test's environment (e2e_settings.h), a setup hook that asks the main
// web view to evaluate scripts before its first page has committed (from the main thread and
// from another thread), the engine's simulated microphone and camera (Xvfb has no capture
// devices), a window event listener that hands the shell's window events to the page's report()
// function and can hold close requests back, a run-event handler that does the same with reopen
// events, test commands beside "greet": one answering raw bytes, two answering later (from a
// thread of their own and from the host's workers), one that holds the window's close requests
// back, two that print what a page tells them (what the starter page's greeting paragraph shows;
// what a page shown in place of a failed one shows) and one that streams messages through a
// channel; a page-load hook through which every page shown in place of a failed one prints what it
// shows and what the bridge answers it for a plugin command. On pages of the local asset scheme it
// loads the fixture's /local-test.js, the local pages' test script, when the fixture serves one.
// Builds with QUORVEL_E2E_WATCH_TRANSPORT also let test pages watch what the bridge fetches
// (transport_watch.js); builds with QUORVEL_E2E_COMMIT_TIMEOUT_MS and QUORVEL_E2E_FIRST_RETRY_MS
// give up on a silent service and retry a failed load on those instead of 30 s and 2 s.
#include "app/greet_command.h"
#include "app/run.h"
#include "bridge/ipc/channel.h"
#include "e2e_settings.h"
#ifdef QUORVEL_E2E_WATCH_TRANSPORT
#include "tests/e2e/transport_watch_script.h"
#endif
#include "shell/application.h"
#include "shell/application_builder.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <type_traits>

namespace {

using namespace quorvel;

// Hands every window event to the page in "main" (drags as 'shell-drag', the rest as
// 'shell-window-event'), and holds close requests back while told to.
class WindowEventReporter final : public bridge::WindowEventListener {
public:
    explicit WindowEventReporter(bridge::PluginHost& host)
        : m_host(host)
    {
    }

    std::atomic<bool> holdCloseRequests = false;

    bridge::CloseDecision closeRequested(std::string const&) override
    {
        return holdCloseRequests ? bridge::CloseDecision::Keep : bridge::CloseDecision::Close;
    }

    void windowEvent(bridge::WindowEvent const& event) override
    {
        std::visit([&](auto const& data) {
            using Data = std::decay_t<decltype(data)>;
            if constexpr (std::is_same_v<Data, bridge::DragEntered> || std::is_same_v<Data, bridge::DragDropped>)
                reportDrag(event.windowLabel, std::is_same_v<Data, bridge::DragEntered> ? "enter" : "drop", data.paths, data.position);
            else if constexpr (std::is_same_v<Data, bridge::DraggedOver>)
                reportDrag(event.windowLabel, "over", {}, data.position);
            else if constexpr (std::is_same_v<Data, bridge::DragLeft>)
                reportDrag(event.windowLabel, "leave", {}, {});
            else if constexpr (std::is_same_v<Data, bridge::WindowResized>)
                report(event.windowLabel, "resized", { { "width", data.size.width }, { "height", data.size.height } });
            else if constexpr (std::is_same_v<Data, bridge::WindowMoved>)
                report(event.windowLabel, "moved", { { "x", data.position.x }, { "y", data.position.y } });
            else if constexpr (std::is_same_v<Data, bridge::WindowFocused>)
                report(event.windowLabel, "focused", nullptr);
            else if constexpr (std::is_same_v<Data, bridge::WindowBlurred>)
                report(event.windowLabel, "blurred", nullptr);
            else if constexpr (std::is_same_v<Data, bridge::CloseRequested>)
                report(event.windowLabel, "close-requested", nullptr);
            else if constexpr (std::is_same_v<Data, bridge::ScaleChanged>)
                report(event.windowLabel, "scale-changed", { { "scaleFactor", data.scaleFactor } });
            else if constexpr (std::is_same_v<Data, bridge::ThemeChanged>)
                report(event.windowLabel, "theme-changed", data.theme == Theme::Dark ? "dark" : "light");
        }, event.data);
    }

private:
    void reportDrag(std::string const& window, char const* phase, std::vector<std::string> const& paths, bridge::PhysicalPosition position)
    {
        nlohmann::json const data {
            { "window", window }, { "phase", phase }, { "paths", paths }, { "x", position.x }, { "y", position.y },
        };
        m_host.evaluateScript("main", "report('shell-drag', " + data.dump() + ");");
    }

    void report(std::string const& window, char const* name, nlohmann::json payload)
    {
        nlohmann::json const data { { "window", window }, { "event", name }, { "payload", std::move(payload) } };
        m_host.evaluateScript("main", "window.report && report('shell-window-event', " + data.dump() + ");");
    }

    bridge::PluginHost& m_host;
};

std::shared_ptr<WindowEventReporter> g_reporter;

constexpr std::size_t kLargestStreamed = std::size_t(64) << 20;

std::optional<std::size_t> streamedSize(nlohmann::json const& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    auto found = entry.find("size");
    if (found == entry.end() || !found->is_number_unsigned() || found->get<std::size_t>() > kLargestStreamed)
        return std::nullopt;
    return found->get<std::size_t>();
}

// Message `index` of a stream: JSON text or raw bytes of exactly `size` bytes, with content the
// page can check.
nlohmann::json streamedJson(std::size_t index, std::size_t size)
{
    nlohmann::json message { { "k", index }, { "fill", "" } };
    auto const bare = message.dump().size();
    message["fill"] = std::string(size > bare ? size - bare : 0, 'x');
    return message;
}

bridge::Bytes streamedBytes(std::size_t index, std::size_t size)
{
    bridge::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t((index * 7 + i) % 251);
    return bytes;
}

// Sends `messages` ([{ kind: "json" | "raw", size }]) through `channel`, closes it and answers
// with the reasons of the messages that could not be sent.
void stream(bridge::Channel channel, nlohmann::json const& messages, bridge::InvokeResolver resolver)
{
    nlohmann::json failures = nlohmann::json::array();
    for (std::size_t index = 0; index < messages.size(); ++index) {
        auto const& entry = messages[index];
        auto const size = streamedSize(entry);
        if (!size) {
            failures.push_back("message " + std::to_string(index) + " has no usable size");
            continue;
        }
        bool const raw = entry.contains("kind") && entry["kind"] == "raw";
        auto const sent = raw ? channel.sendBytes(streamedBytes(index, *size)) : channel.send(streamedJson(index, *size));
        if (!sent)
            failures.push_back(sent.error().message);
    }
    channel.close();
    resolver.resolve(nlohmann::json { { "failures", failures } });
}

// Evaluated once in the first page: a local page gets report() and the fixture's test script.
constexpr char kLocalTestLoader[] = R"js(
(function (port) {
  if (location.protocol !== 'quorvel:') return;
  const fixture = 'http://127.0.0.1:' + port;
  window.report = (kind, data) => fetch(fixture + '/report', { method: 'POST', mode: 'no-cors',
    body: JSON.stringify(Object.assign({ kind: kind, page: location.href }, data || {})) });
  const script = document.createElement('script');
  script.src = fixture + '/local-test.js';
  document.documentElement.appendChild(script);
}))js";

// Runs in every page when it has loaded; only a page shown in place of a failed one (its root
// element names the failure) reports, through e2e_page: what it says, where its Try again button
// is, and the answer to a plugin command that only local pages are granted. A failed load and the
// page shown in its place can both report "finished", so each document reports once.
constexpr char kFailurePageProbe[] = R"js((function () {
  const root = document.documentElement;
  if (!root || !root.dataset.loadFailure || root.dataset.probed) return;
  root.dataset.probed = 'yes';
  const bridge = window.__QUORVEL__;
  const send = (report) => bridge.invoke('e2e_page', { text: JSON.stringify(report) });
  const address = document.getElementById('address');
  const button = document.getElementById('try-again');
  const box = button && button.getBoundingClientRect();
  send({ kind: 'page', failure: root.dataset.loadFailure, network: root.dataset.network || '', cause: root.dataset.cause || '',
    problems: root.dataset.problems || '', href: location.href, origin: location.origin, title: document.title,
    text: document.body.innerText, address: address && address.textContent, addressElements: address ? address.childElementCount : -1,
    images: document.images.length, scripts: document.scripts.length, historyLength: history.length,
    button: box && { x: box.x, y: box.y, width: box.width, height: box.height, text: button.textContent } });
  bridge.invoke('plugin:app|version').then(
    (answer) => send({ kind: 'acl', href: location.href, allowed: String(answer) }),
    (error) => send({ kind: 'acl', href: location.href, error: String(error) }));
})();)js";

void probeFailurePages(shell::Application& application)
{
    application.setPageLoadHook([&application](bridge::WebViewIdentity const& webView, shell::PageLoadEvent event, std::string const&) {
        if (event == shell::PageLoadEvent::Finished)
            application.evaluateScript(webView.webViewLabel, kFailurePageProbe);
    });
}

// Tells the page in the window "main" of every reopen run event, as a plugin would hear it.
class ReopenReporter final : public bridge::RunEventListener {
public:
    explicit ReopenReporter(shell::Application& application)
        : m_application(application)
    {
    }

    void runEvent(bridge::RunEvent const& event) override
    {
        if (auto const* reopen = std::get_if<bridge::Reopen>(&event)) {
            nlohmann::json const data { { "event", "reopen" }, { "hasVisibleWindows", reopen->hasVisibleWindows } };
            m_application.evaluateScript("main", "report('run-event', " + data.dump() + ");");
        }
    }

private:
    shell::Application& m_application;
};

void reportRunEvents(shell::Application& application)
{
    application.host().addRunEventListener(std::make_shared<ReopenReporter>(application));
}

void setUpTestCommands(bridge::PluginSetup& setup)
{
    setUpApplicationCommands(setup);
    auto& host = setup.host();
    setup.commands()
        .add("e2e_bytes", bridge::kNoArguments, [](bridge::Invocation& call) { call.resolver.resolveBytes({ 0, 1, 127, 128, 255 }); })
        // Answers from a thread the application does not know, after a pause (300 ms unless the
        // page says): the answer may come after the window has closed and the application is ending.
        .add("e2e_later", bridge::keys("ms"), [](bridge::Invocation& call, std::optional<std::uint32_t> ms) {
            std::thread([resolver = call.resolver, ms]() mutable {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms.value_or(300)));
                resolver.resolve("answered later");
            }).detach();
        })
        // The same from the host's worker runtime, which the application joins when it ends.
        .add("e2e_later_on_worker", bridge::keys("ms"), [&host](bridge::Invocation& call, std::optional<std::uint32_t> ms) {
            host.runOnWorker([resolver = call.resolver, ms]() mutable {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms.value_or(300)));
                resolver.resolve("answered later on a worker");
            });
        })
        // Streams messages from a worker, so that channels are used off the main thread.
        .add("e2e_stream", bridge::keys("onMessage", "messages"),
            [&host](bridge::Invocation& call, bridge::Channel channel, std::vector<nlohmann::json> messages) {
                host.runOnWorker([channel = std::move(channel), messages = nlohmann::json(std::move(messages)), resolver = call.resolver]() mutable {
                    stream(std::move(channel), messages, std::move(resolver));
                });
            })
        .add("e2e_hold_close", bridge::keys("hold"), [](bool hold) -> bridge::CommandAnswer {
            g_reporter->holdCloseRequests = hold;
            return hold;
        })
        .add("e2e_page", bridge::keys("text"), [](std::optional<std::string> text) -> bridge::CommandAnswer {
            std::printf("e2e page: %s\n", text ? text->c_str() : "{}");
            std::fflush(stdout);
            return nullptr;
        })
        .add("e2e_note", bridge::keys("text"), [](std::optional<std::string> text) -> bridge::CommandAnswer {
            std::printf("e2e note: %s\n", text ? text->c_str() : "(none)");
            std::fflush(stdout);
            return nullptr;
        });
}

}

int main()
{
    quorvel::runWith(quorvel::e2e::settingsFromEnvironment(), [](quorvel::shell::ApplicationBuilder& builder) {
        builder.useMockCaptureDevices();
#ifdef QUORVEL_E2E_COMMIT_TIMEOUT_MS
        builder.loadRecoveryTiming({ .commitTimeout = std::chrono::milliseconds(QUORVEL_E2E_COMMIT_TIMEOUT_MS),
            .firstRetryDelay = std::chrono::milliseconds(QUORVEL_E2E_FIRST_RETRY_MS) });
#endif
#ifdef QUORVEL_E2E_WATCH_TRANSPORT
        builder.pageScriptBeforeBridge(std::string(quorvel::e2e::watchScript("transport_watch")));
#endif
        builder.applicationCommands([](quorvel::bridge::PluginSetup& setup) {
            g_reporter = std::make_shared<WindowEventReporter>(setup.host());
            setUpTestCommands(setup);
        });
        builder.setup([](quorvel::shell::Application& application) {
            application.evaluateScript("main", kLocalTestLoader + std::string("(") + quorvel::e2e::fixturePort() + ");");
            auto const push = [](char const* name) {
                return std::string("(window.__shellEvaluations = window.__shellEvaluations || []).push('") + name + "');";
            };
            application.evaluateScript("main", push("first"));
            application.evaluateScript("main", push("second"));
            std::thread([&] { application.evaluateScript("main", push("from-worker")); }).join();
            // On the starter page, every change of the greeting paragraph is printed by e2e_note, and
            // so is the name field's text as it is typed (prefixed "input: ").
            application.evaluateScript("main",
                "(function () { const watch = () => { const msg = document.querySelector('#greet-msg'); if (!msg) return;"
                " new MutationObserver(() => window.__QUORVEL__.invoke('e2e_note', { text: msg.textContent }))"
                ".observe(msg, { childList: true, characterData: true, subtree: true });"
                " const input = document.querySelector('#greet-input');"
                " if (input) input.addEventListener('input', () => window.__QUORVEL__.invoke('e2e_note', { text: 'input: ' + input.value })); };"
                " if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch); else watch(); })();");
            application.evaluateScript("main",
                "navigator.sendBeacon('/report', JSON.stringify({ kind: 'evaluations', order: window.__shellEvaluations,"
                " href: location.href, readyState: document.readyState }));");
            application.host().addWindowEventListener(g_reporter);
        });
        builder.setup(probeFailurePages);
        builder.setup(reportRunEvents);
    });
}
