// Answering a local asset scheme request, against a plain Brotli decode of the same stored bytes
// measured in the same run. Prints the median time of each and the median ratio.
#include "core/asset_table.h"
#include "shell/local_asset_handler.h"

#include <brotli/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 101;
constexpr int kIterationsPerRound = 500;

struct Figures {
    double baseline;
    double measured;
    double ratio;
};

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// Nanoseconds per call of one block of kIterationsPerRound calls.
double blockNanoseconds(std::function<std::size_t()> const& work, std::size_t& sink)
{
    auto const start = Clock::now();
    for (int i = 0; i < kIterationsPerRound; ++i)
        sink += work();
    std::chrono::duration<double, std::nano> const elapsed = Clock::now() - start;
    return elapsed.count() / kIterationsPerRound;
}

// Baseline and measured blocks alternate, so that load from other processes falls on both alike;
// the ratio is the median of the rounds' ratios.
Figures compare(std::function<std::size_t()> const& baseline, std::function<std::size_t()> const& measured)
{
    std::vector<double> baselines, measurements, ratios;
    std::size_t sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        baselines.push_back(blockNanoseconds(baseline, sink));
        measurements.push_back(blockNanoseconds(measured, sink));
        ratios.push_back(measurements.back() / baselines.back());
    }
    if (sink == 0)
        std::puts("nothing was decoded");
    return { median(baselines), median(measurements), median(ratios) };
}

std::size_t plainDecode(quorvel::AssetEntry const& entry, std::size_t servedSize)
{
    std::vector<std::uint8_t> output(servedSize);
    std::size_t size = output.size();
    if (BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(), &size, output.data()) != BROTLI_DECODER_RESULT_SUCCESS)
        return 0;
    return size;
}

void measure(quorvel::shell::LocalAssetHandler const& handler, quorvel::AssetEntry const& entry)
{
    std::size_t const served = quorvel::builtInAssetTable().get(entry.key)->size();
    quorvel::shell::SchemeRequest const request { .method = "GET", .uri = "quorvel://localhost" + std::string(entry.key), .headers = {}, .body = {} };
    // Warm up: the media-type database is loaded on first use.
    handler.answer(request);

    auto const figures = compare([&] { return plainDecode(entry, served); }, [&] { return handler.answer(request).body.size(); });
    std::printf("%-24s %6zu -> %6zu bytes   brotli decode %8.0f ns   request %8.0f ns   ratio %.2fx\n",
        std::string(entry.key).c_str(), entry.compressed.size(), served, figures.baseline, figures.measured, figures.ratio);
}

}

int main()
{
    auto const table = quorvel::builtInAssetTable();
    quorvel::shell::LocalAssetHandler const handler(table, quorvel::SecuritySection {}, "https://chat.quorvel.app");

    auto const index = std::ranges::find(table.entries, std::string_view("/index.html"), &quorvel::AssetEntry::key);
    auto const largest = std::ranges::max_element(table.entries, {}, [&](auto const& entry) { return table.get(entry.key)->size(); });
    measure(handler, *index);
    measure(handler, *largest);
    return 0;
}
