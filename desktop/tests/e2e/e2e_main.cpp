// The application as shipped, plus what the end-to-end tests need to observe it: a setup hook
// that asks the main web view to evaluate scripts before its first page has committed (from the
// main thread and from another thread), the engine's simulated microphone and camera (Xvfb has
// no capture devices), a drag listener that hands the shell's drag events to the page's report()
// function, and test commands beside "greet": one answering raw bytes, one answering later from
// a worker, one that prints what the starter page's greeting paragraph shows, and one that
// streams messages through a channel. On pages of the local asset scheme it loads the fixture's
// /local-test.js, the local pages' test script, when the fixture serves one.
#include "app/greet_command.h"
#include "app/run.h"
#include "bridge/ipc/channel.h"
#include "bridge/ipc/command_arguments.h"
#include "shell/application.h"
#include "shell/application_builder.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <optional>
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

quorvel::bridge::Bytes streamedBytes(std::size_t index, std::size_t size)
{
    quorvel::bridge::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t((index * 7 + i) % 251);
    return bytes;
}

// "e2e_stream" { onMessage: channel, messages: [{ kind: "json" | "raw", size }] }: sends the
// messages from a worker thread, closes the channel and answers with what could not be sent.
void stream(quorvel::bridge::Invocation& invocation, quorvel::bridge::ChannelContext const& channels)
{
    auto channel = quorvel::bridge::channelArgument(invocation, "onMessage", channels);
    auto messages = quorvel::bridge::argumentValue(invocation, "messages");
    if (!channel || !messages || !(*messages)->is_array()) {
        invocation.resolver.reject(!channel ? channel.error().message : "messages must be an array");
        return;
    }
    std::thread([channel = std::move(*channel), list = **messages, resolver = invocation.resolver]() mutable {
        nlohmann::json failures = nlohmann::json::array();
        for (std::size_t index = 0; index < list.size(); ++index) {
            auto const& entry = list[index];
            auto const size = streamedSize(entry);
            if (!size) {
                failures.push_back("message " + std::to_string(index) + " has no usable size");
                continue;
            }
            bool const raw = entry.is_object() && entry.contains("kind") && entry["kind"] == "raw";
            auto const sent = raw ? channel.sendBytes(streamedBytes(index, *size)) : channel.send(streamedJson(index, *size));
            if (!sent)
                failures.push_back(sent.error().message);
        }
        channel.close();
        resolver.resolve(nlohmann::json { { "failures", failures } });
    }).detach();
}

class TestCommands final : public quorvel::bridge::CommandHandler {
public:
    void useChannels(quorvel::bridge::ChannelContext channels) { m_channels = std::move(channels); }

    bool handle(quorvel::bridge::Invocation& invocation) override
    {
        if (invocation.command == "e2e_stream") {
            stream(invocation, m_channels);
            return true;
        }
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
    quorvel::bridge::ChannelContext m_channels;
};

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

}

int main()
{
    quorvel::runWith([](quorvel::shell::ApplicationBuilder& builder) {
        builder.useMockCaptureDevices();
        auto commands = std::make_shared<TestCommands>();
        builder.commandHandler(commands);
        builder.setup([commands](quorvel::shell::Application& application) {
            commands->useChannels(application.channelContext());
            application.evaluateScript("main", kLocalTestLoader + std::string("(") + std::to_string(QUORVEL_E2E_PORT) + ");");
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
    });
}
