// The application as shipped, showing the starter page, plus what the event tests need: a plugin
// whose page script gives local pages a small page library (events_probe.js), and a reader of
// standard input. Each input line is a JSON object: {"eval": script} evaluates the script in the
// web view "main"; {"emitFromWorker": {event, payload}} emits that event to every listener from
// one of the host's worker threads. Run events are printed to standard output.
#include "app/run.h"
#include "bridge/ipc/page_scripts.h"
#include "e2e_settings.h"
#include "shell/application.h"
#include "shell/application_builder.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

extern char const* const kEventsProbeScript;

namespace {

using namespace quorvel;

class RunEventPrinter final : public bridge::RunEventListener {
public:
    void runEvent(bridge::RunEvent const& event) override
    {
        std::visit([](auto const& data) {
            using Data = std::decay_t<decltype(data)>;
            if constexpr (std::is_same_v<Data, bridge::Ready>)
                print("ready");
            else if constexpr (std::is_same_v<Data, bridge::ExitRequested>)
                print(data.exitCode ? "exit requested " + std::to_string(*data.exitCode) : std::string("exit requested"));
            else if constexpr (std::is_same_v<Data, bridge::Exit>)
                print("exit");
            else if constexpr (std::is_same_v<Data, bridge::Reopen>)
                print(data.hasVisibleWindows ? "reopen visible" : "reopen");
        }, event);
    }

private:
    static void print(std::string const& text)
    {
        std::printf("run event: %s\n", text.c_str());
        std::fflush(stdout);
    }
};

class EventsProbe final : public bridge::Plugin {
public:
    std::string const& name() const override { return m_name; }
    void setUp(bridge::PluginSetup& setup) override
    {
        setup.addPageScript(e2e::withFixturePort(kEventsProbeScript));
        setup.host().addRunEventListener(std::make_shared<RunEventPrinter>());
    }

private:
    std::string m_name = "e2e_events_probe";
};

void handleLine(bridge::PluginHost& host, std::string const& line)
{
    auto const command = nlohmann::json::parse(line, nullptr, false);
    if (!command.is_object())
        return;
    if (auto script = command.find("eval"); script != command.end() && script->is_string()) {
        host.evaluateScript("main", script->get<std::string>());
    } else if (auto emit = command.find("emitFromWorker"); emit != command.end() && emit->is_object()) {
        auto event = bridge::Event { emit->value("event", ""), {}, emit->value("payload", nlohmann::json()).dump() };
        host.runOnWorker([&host, event = std::move(event)]() mutable { host.emitEvent(std::move(event)); });
    }
}

// Reads lines from standard input on a thread of its own and hands each to the main thread.
// The poster is a copy that becomes a no-op when the application ends.
void readCommands(bridge::PluginHost& host)
{
    std::thread([poster = host.mainThreadPoster(), &host] {
        std::string pending;
        char buffer[65536];
        for (ssize_t read; (read = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0;) {
            pending.append(buffer, std::size_t(read));
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                poster.post([&host, line = pending.substr(0, end)] { handleLine(host, line); });
                pending.erase(0, end + 1);
            }
        }
    }).detach();
}

}

int main()
{
    runWith(e2e::settingsFromEnvironment(), [](shell::ApplicationBuilder& builder) {
        builder.plugin(std::make_shared<EventsProbe>());
        builder.setup([](shell::Application& application) { readCommands(application.host()); });
    });
}
