// The application as shipped, plus what the end-to-end tests need to observe it: a setup hook
// that asks the main web view to evaluate scripts before its first page has committed (from the
// main thread and from another thread), the engine's simulated microphone and camera (Xvfb has
// no capture devices), a drag listener and a run-event handler that hand the shell's drag and
// reopen events to the page's report() function, and test commands beside "greet": one answering raw bytes, one answering later from
// a worker, and one that prints what the starter page's greeting paragraph shows.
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
        builder.setup(reportRunEvents);
    });
}
