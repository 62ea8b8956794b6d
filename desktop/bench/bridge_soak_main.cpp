// The application as shipped, showing the starter page, plus what the bridge soak needs: a plugin
// whose page script drives the soak from every page of the local asset scheme (bridge_soak.js),
// and commands beside "greet" whose answers the page can check per call: an echo of the body, a
// byte answer, a channel stream of inline and fetched messages, a late answer, and the soak's view
// of the native side (the pending channel store's counts and the late answers still owed). These
// commands exist only in this build; the application's pages never see them.
#include "app/greet_command.h"
#include "app/run.h"
#include "bench/bridge_soak_script.h"
#include "bridge/ipc/channel.h"
#include "bridge/ipc/page_scripts.h"
#include "shell/application.h"
#include "shell/application_builder.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quorvel;

// No answer or message of the soak is larger; the page asks for far less.
constexpr std::uint32_t kLargestSoakPayload = 1 << 20;

std::atomic<bridge::PendingChannelStore const*> g_pendingChannels = nullptr;
// Answers of soak_later and soak_stream not yet on their way to the page.
std::atomic<int> g_answersOwed = 0;

// Byte k of a payload made from `seed`; the page computes the same.
bridge::Bytes soakBytes(std::uint32_t seed, std::uint32_t size)
{
    bridge::Bytes bytes(size);
    for (std::uint32_t k = 0; k < size; ++k)
        bytes[k] = std::uint8_t((seed + 7ull * k) % 251);
    return bytes;
}

// Message k of a stream: JSON for even k, bytes for odd k, `size` long (the JSON at least).
void streamMessages(bridge::Channel channel, std::uint32_t seed, std::vector<std::uint32_t> const& sizes, bridge::InvokeResolver resolver)
{
    nlohmann::json failures = nlohmann::json::array();
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        auto const size = std::min(sizes[k], kLargestSoakPayload);
        auto const sent = k % 2 == 0
            ? channel.send({ { "seed", seed }, { "k", k }, { "fill", std::string(size, 'm') } })
            : channel.sendBytes(soakBytes(seed + std::uint32_t(k), size));
        if (!sent)
            failures.push_back(sent.error().message);
    }
    channel.close();
    resolver.resolve({ { "sent", sizes.size() }, { "failures", failures } });
}

class SoakDriver final : public bridge::Plugin {
public:
    std::string const& name() const override { return m_name; }
    void setUp(bridge::PluginSetup& setup) override
    {
        setup.addPageScript(bridge::renderPageScript(bench::soakScript("bridge_soak"),
            { { "@@FIXTURE_PORT@@", std::to_string(QUORVEL_BENCH_FIXTURE_PORT) } }));
    }

private:
    std::string m_name = "bench_bridge_soak";
};

// The owed count drops only once an answer is on its way, so a page that reads 0 from
// soak_status has been sent every answer owed to the pages before it.
void setUpSoakCommands(bridge::PluginSetup& setup)
{
    setUpApplicationCommands(setup);
    auto& host = setup.host();
    setup.commands()
        // The body as it came: JSON back as JSON, bytes back as bytes.
        .add("soak_echo", bridge::kNoArguments, [](bridge::Invocation& call) {
            if (auto const* json = std::get_if<nlohmann::json>(&call.body))
                call.resolver.resolve(*json);
            else
                call.resolver.resolveBytes(std::get<bridge::Bytes>(call.body));
        })
        .add("soak_bytes", bridge::keys("seed", "size"), [](bridge::Invocation& call, std::uint32_t seed, std::uint32_t size) {
            call.resolver.resolveBytes(soakBytes(seed, std::min(size, kLargestSoakPayload)));
        })
        .add("soak_stream", bridge::keys("onMessage", "seed", "sizes"),
            [&host](bridge::Invocation& call, bridge::Channel channel, std::uint32_t seed, std::vector<std::uint32_t> sizes) {
                ++g_answersOwed;
                host.runOnWorker([channel = std::move(channel), seed, sizes = std::move(sizes), resolver = call.resolver]() mutable {
                    streamMessages(std::move(channel), seed, sizes, std::move(resolver));
                    --g_answersOwed;
                });
            })
        // Answers from a worker after `ms` milliseconds: the page reloads before it comes.
        .add("soak_later", bridge::keys("ms"), [&host](bridge::Invocation& call, std::uint32_t ms) {
            ++g_answersOwed;
            host.runOnWorker([resolver = call.resolver, ms = std::min(ms, 1000u)]() mutable {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                resolver.resolve("late");
                --g_answersOwed;
            });
        })
        .add("soak_status", bridge::kNoArguments, []() -> bridge::CommandAnswer {
            auto const* store = g_pendingChannels.load();
            return nlohmann::json {
                { "pendingEntries", store ? nlohmann::json(store->entryCount()) : nlohmann::json() },
                { "pendingBytes", store ? nlohmann::json(store->byteCount()) : nlohmann::json() },
                { "answersOwed", g_answersOwed.load() },
            };
        });
}

}

int main()
{
    quorvel::runWith([](quorvel::shell::ApplicationBuilder& builder) {
        // The soak blocks the scheme for a while through the transport watch, which runs before
        // the bridge takes fetch.
        builder.pageScriptBeforeBridge(std::string(quorvel::bench::soakScript("transport_watch")));
        builder.plugin(std::make_shared<SoakDriver>());
        builder.applicationCommands(setUpSoakCommands);
        builder.setup([](quorvel::shell::Application& application) { g_pendingChannels = &application.pendingChannels(); });
    });
}
