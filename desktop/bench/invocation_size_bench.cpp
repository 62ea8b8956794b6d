// What reading the largest invocation a page may send costs: parseJson on bodies of exactly
// kMaxInvocationSize bytes in the shapes that are dearest to read, against the JSON library's own
// throwing parse of the same text measured in the same run. Prints the median processor time of
// each (the reader's is what one invocation can cost the main thread at most, on an idle machine;
// processor time keeps other processes' load out of it) and the median ratio.
#include "bridge/ipc/json_reader.h"
#include "bridge/ipc/page_bridge.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

using quorvel::bridge::kMaxInvocationSize;

constexpr int kRounds = 15;

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

double processorMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double milliseconds(std::function<bool()> const& work, int& sink)
{
    double const start = processorMilliseconds();
    sink += work() ? 1 : 0;
    return processorMilliseconds() - start;
}

// An array of `element` repeated to exactly kMaxInvocationSize bytes.
std::string arrayOf(std::string const& element)
{
    std::string text = "[" + element;
    while (text.size() + element.size() + 2 <= kMaxInvocationSize)
        text += "," + element;
    text += std::string(kMaxInvocationSize - 1 - text.size(), ' ') + "]";
    return text;
}

void measure(char const* shape, std::string const& text)
{
    std::vector<double> baselines, measurements, ratios;
    int sink = 0;
    // Baseline and measured runs alternate, so that whatever disturbs one round falls on both.
    for (int round = 0; round < kRounds; ++round) {
        baselines.push_back(milliseconds([&] { return !nlohmann::json::parse(text).is_null(); }, sink));
        measurements.push_back(milliseconds([&] { return quorvel::bridge::parseJson(text).has_value(); }, sink));
        ratios.push_back(measurements.back() / baselines.back());
    }
    if (sink != 2 * kRounds)
        std::printf("%s was not read\n", shape);
    std::printf("%-22s %7zu bytes   library parse %7.1f ms   parseJson %7.1f ms   ratio %.2fx\n",
        shape, text.size(), median(baselines), median(measurements), median(ratios));
}

}

int main()
{
    measure("one-digit numbers", arrayOf("0"));
    measure("empty objects", arrayOf("{}"));
    measure("empty strings", arrayOf("\"\""));
    measure("17-digit numbers", arrayOf("1.2345678901234567"));
    measure("one long string", "\"" + std::string(kMaxInvocationSize - 2, 'a') + "\"");
    measure("nested to the limit", arrayOf(std::string(127, '[') + std::string(127, ']')));
}
