// The application as shipped, plus what the end-to-end tests need to observe it: a setup hook
// that asks the main web view to evaluate scripts before its first page has committed (from the
// main thread and from another thread), the engine's simulated microphone and camera (Xvfb has
// no capture devices), a drag listener and a run-event handler that hand the shell's drag and
// reopen events to the page's report() function, test commands beside "greet": one answering raw
// bytes, one answering later from a worker, and one that prints what the starter page's greeting
// paragraph shows; and a page-load hook through which every page shown in place of a failed one
// prints what it shows and what the bridge answers it for a plugin command.
#include "app/greet_command.h"
#include "app/run.h"
#include "bridge/ipc/command_arguments.h"
#include "shell/application.h"
#include "shell/application_builder.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

char const* phaseName(quorvel::shell::DragPhase phase)
{
    switch (phase) {
    case quorvel::shell::DragPhase::Enter:
        return "enter";
    case quorvel::shell::DragPhase::Over:
        return "over";
    case quorvel::shell::DragPhase::Drop:
        return "drop";
    case quorvel::shell::DragPhase::Leave:
        return "leave";
    }
    return "";
}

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

void probeFailurePages(quorvel::shell::Application& application)
{
    application.setPageLoadHook([&application](quorvel::bridge::WebViewIdentity const& webView, quorvel::shell::PageLoadEvent event, std::string const&) {
        if (event == quorvel::shell::PageLoadEvent::Finished)
            application.evaluateScript(webView.webViewLabel, kFailurePageProbe);
    });
}

void reportDragEvents(quorvel::shell::Application& application)
{
    application.addDragListener([&application](std::string const& window, quorvel::shell::DragEvent const& event) {
        nlohmann::json const data {
            { "window", window }, { "phase", phaseName(event.phase) }, { "paths", event.paths }, { "x", event.x }, { "y", event.y },
        };
        application.evaluateScript("main", "report('shell-drag', " + data.dump() + ");");
    });
}

void reportRunEvents(quorvel::shell::Application& application)
{
    application.addRunEventHandler([&application](quorvel::shell::RunEvent const& event) {
        if (auto const* reopen = std::get_if<quorvel::shell::ReopenRunEvent>(&event)) {
            nlohmann::json const data { { "event", "reopen" }, { "hasVisibleWindows", reopen->hasVisibleWindows } };
            application.evaluateScript("main", "report('run-event', " + data.dump() + ");");
        }
    });
}
class TestCommands final : public quorvel::bridge::CommandHandler {
public:
    bool handle(quorvel::bridge::Invocation& invocation) override
    {
        if (invocation.command == "e2e_bytes") {
            invocation.resolver.resolveBytes({ 0, 1, 127, 128, 255 });
            return true;
        }
        if (invocation.command == "e2e_later") {
            std::thread([resolver = invocation.resolver] () mutable {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                resolver.resolve("answered later");
            }).detach();
            return true;
        }
        if (invocation.command == "e2e_page") {
            auto const text = quorvel::bridge::stringArgument(invocation, "text");
            std::printf("e2e page: %s\n", text ? text->c_str() : "{}");
            std::fflush(stdout);
            invocation.resolver.resolve(nullptr);
            return true;
        }
        if (invocation.command == "e2e_note") {
            auto const text = quorvel::bridge::stringArgument(invocation, "text");
            std::printf("e2e note: %s\n", text ? text->c_str() : "(none)");
            std::fflush(stdout);
            invocation.resolver.resolve(nullptr);
            return true;
        }
        return m_greet.handle(invocation);
    }

private:
    quorvel::GreetCommand m_greet;
};

}

int main()
{
    quorvel::runWith([](quorvel::shell::ApplicationBuilder& builder) {
        builder.useMockCaptureDevices();
        builder.commandHandler(std::make_shared<TestCommands>());
        builder.setup([](quorvel::shell::Application& application) {
            auto const push = [](char const* name) {
                return std::string("(window.__shellEvaluations = window.__shellEvaluations || []).push('") + name + "');";
            };
            application.evaluateScript("main", push("first"));
            application.evaluateScript("main", push("second"));
            std::thread([&] { application.evaluateScript("main", push("from-worker")); }).join();
            // On the starter page, every change of the greeting paragraph is printed by e2e_note.
            application.evaluateScript("main",
                "(function () { const watch = () => { const msg = document.querySelector('#greet-msg'); if (!msg) return;"
                " new MutationObserver(() => window.__QUORVEL__.invoke('e2e_note', { text: msg.textContent }))"
                ".observe(msg, { childList: true, characterData: true, subtree: true }); };"
                " if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch); else watch(); })();");
            application.evaluateScript("main",
                "navigator.sendBeacon('/report', JSON.stringify({ kind: 'evaluations', order: window.__shellEvaluations,"
                " href: location.href, readyState: document.readyState }));");
        });
        builder.setup(reportDragEvents);
        builder.setup(probeFailurePages);
        builder.setup(reportRunEvents);
    });
}
