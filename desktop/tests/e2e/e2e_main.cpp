// The application as shipped, plus a setup hook that asks the main web view to evaluate scripts
// before its first page has committed: from the main thread and from another thread.
#include "run.h"
#include "shell/application.h"
#include "shell/application_builder.h"

#include <thread>

int main()
{
    quorvel::runWith([](quorvel::shell::ApplicationBuilder& builder) {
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
    });
}
