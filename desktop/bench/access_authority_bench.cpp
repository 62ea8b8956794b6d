// Cost of one access check against a bare ordered-map lookup of the same name, measured in the
// same run. Prints each check's time as a ratio of the baseline.
#include "bridge/access/access_authority.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace quorvel;
using namespace quorvel::bridge;

// Built on the first call and then shared. The benchmarks fetch it before their timed loops, so
// creation is not measured.
std::shared_ptr<AccessAuthority> const& authority()
{
    static auto const instance = *AccessAuthority::create();
    return instance;
}

// Called inside a timed loop, so the origin is static: the URL is parsed once and not on every
// iteration.
Origin const& chatPage()
{
    static Origin const origin = RemoteOrigin { *Url::parse("https://chat.quorvel.app/rooms/1") };
    return origin;
}

void baselineMapLookup(benchmark::State& state)
{
    // std::less<> lets find() take the string_view as it is; without it, each lookup would have to
    // build a std::string.
    std::map<std::string, int, std::less<>> names;
    for (auto const& [command, grants] : authority()->table().allowed)
        names.emplace(command, 1);
    std::string_view const command = "plugin:app|version";
    for (auto _ : state)
        benchmark::DoNotOptimize(names.find(command));
}

void allowedCommand(benchmark::State& state)
{
    auto const& checker = *authority();
    for (auto _ : state)
        benchmark::DoNotOptimize(checker.resolveAccess("plugin:app|version", "main", "main", LocalOrigin {}));
}

void refusedRemotePage(benchmark::State& state)
{
    auto const& checker = *authority();
    for (auto _ : state)
        benchmark::DoNotOptimize(checker.resolveAccess("plugin:app|version", "main", "main", chatPage()));
}

void refusedUngrantedCommand(benchmark::State& state)
{
    auto const& checker = *authority();
    for (auto _ : state)
        benchmark::DoNotOptimize(checker.resolveAccess("plugin:window|set_title", "main", "main", LocalOrigin {}));
}

// Benchmarks run in the order they are registered, and printRatios() divides by the first time
// recorded, so the baseline has to stay first.
BENCHMARK(baselineMapLookup);
BENCHMARK(allowedCommand);
BENCHMARK(refusedRemotePage);
BENCHMARK(refusedUngrantedCommand);

// Prints the usual console table and keeps the times, so that the ratios can follow once all
// benchmarks have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions, only the means are times worth a ratio.
        for (auto const& run : runs) {
            if (run.aggregate_name.empty() || run.aggregate_name == "mean")
                m_times.emplace_back(run.benchmark_name(), run.GetAdjustedRealTime());
        }
    }

    void printRatios() const
    {
        // Nothing is recorded when a command-line filter matches no benchmark, and a zero baseline
        // cannot be divided by.
        if (m_times.empty() || m_times.front().second <= 0)
            return;
        double const baseline = m_times.front().second;
        std::printf("\nns per check, and ratio to %s (%.1f ns):\n", m_times.front().first.c_str(), baseline);
        // With a baseline of 20 ns, a check of 50 ns prints 2.50x; the baseline's own row prints
        // 1.00x.
        for (auto const& [name, time] : m_times)
            std::printf("  %-26s %8.1f ns  %5.2fx\n", name.c_str(), time, time / baseline);
    }

private:
    std::vector<std::pair<std::string, double>> m_times;
};

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // Passing the reporter replaces the default console output; it has collected its times by the
    // time this returns.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
}
