// The application as shipped, plus what the end-to-end tests need to observe it: a setup hook
// that asks the main web view to evaluate scripts before its first page has committed (from the
// main thread and from another thread), the engine's simulated microphone and camera (Xvfb has
// no capture devices), and a drag listener that hands the shell's drag events to the page's
// report() function.
#include "run.h"
#include "shell/application.h"
#include "shell/application_builder.h"

#include <nlohmann/json.hpp>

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

}

int main()
{
    quorvel::runWith([](quorvel::shell::ApplicationBuilder& builder) {
        builder.useMockCaptureDevices();
        builder.setup([](quorvel::shell::Application& application) {
            auto const push = [](char const* name) {
                return std::string("(window.__shellEvaluations = window.__shellEvaluations || []).push('") + name + "');";
            };
            application.evaluateScript("main", push("first"));
            application.evaluateScript("main", push("second"));
            std::thread([&] { application.evaluateScript("main", push("from-worker")); }).join();
            application.evaluateScript("main",
                "navigator.sendBeacon('/report', JSON.stringify({ kind: 'evaluations', order: window.__shellEvaluations,"
                " href: location.href, readyState: document.readyState }));");
        });
        builder.setup(reportDragEvents);
    });
}
