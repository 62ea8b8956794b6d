// Runs a fuzz target without a fuzzing engine: each file named on the command line once (a
// corpus or a crash to replay), with "--write-seeds <directory>" writes the seeds out, or, with no files, the target's seeds and then a bounded number of
// generated inputs — random bytes and mutations of the seeds — from a fixed seed, so a run is
// repeatable. It fails when the target reads none of its seeds successfully (the mutations would
// then never get past the first checks), and when a stage the target declares is reached neither
// by a seed nor by a generated input. The targets build unchanged with libFuzzer or AFL++ where
// those can compile the code.
#include "fuzz_input.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);

namespace {

std::string mutate(std::string input, std::vector<std::string> const& seeds, std::mt19937& random)
{
    std::uniform_int_distribution<int> byte(0, 255);
    int const edits = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < edits; ++i) {
        std::size_t const at = input.empty() ? 0 : random() % (input.size() + 1);
        switch (random() % 4) {
        case 0:
            input.insert(input.begin() + static_cast<long>(at), static_cast<char>(byte(random)));
            break;
        case 1:
            if (at < input.size())
                input.erase(at, 1 + random() % 4);
            break;
        case 2:
            if (at < input.size())
                input[at] = static_cast<char>(byte(random));
            break;
        default:
            input.insert(at, seeds[random() % seeds.size()]);
            break;
        }
    }
    return input;
}

void run(std::string const& input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<std::uint8_t const*>(input.data()), input.size());
}

void printStages()
{
    for (auto const& [stage, count] : quorvel::fuzz::stageCounts())
        std::printf("  %s: %ld\n", stage.c_str(), count);
}

// The declared stages that neither `before` (the seeds' counts) nor the current counts reached.
std::vector<std::string> unreachedStages(std::vector<std::pair<std::string, long>> const& before)
{
    std::vector<std::string> unreached;
    for (char const* stage : quorvel::fuzz::stages()) {
        bool const byASeed = std::ranges::any_of(before, [&](auto const& entry) { return entry.first == stage && entry.second > 0; });
        if (!byASeed && quorvel::fuzz::reachedCount(stage) == 0)
            unreached.emplace_back(stage);
    }
    return unreached;
}

int runFiles(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        std::string const data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        run(data);
    }
    std::printf("%d inputs\n", argc - 1);
    printStages();
    // Only said: a single file replayed (a crash) is not meant to reach every stage.
    for (auto const& stage : unreachedStages({}))
        std::printf("  unreached: %s\n", stage.c_str());
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == "--write-seeds")
        return quorvel::fuzz::writeSeeds(argv[2]);
    if (argc > 1)
        return runFiles(argc, argv);

    auto const seeds = quorvel::fuzz::seeds();
    std::size_t acceptedSeeds = 0;
    for (auto const& seed : seeds) {
        long const before = quorvel::fuzz::reachedCount(quorvel::fuzz::kAccepted);
        run(seed);
        if (quorvel::fuzz::reachedCount(quorvel::fuzz::kAccepted) > before)
            ++acceptedSeeds;
    }
    std::printf("%zu of %zu seeds accepted\n", acceptedSeeds, seeds.size());
    if (acceptedSeeds == 0) {
        std::fprintf(stderr, "no seed is accepted: generated inputs would not get past the first checks\n");
        return 1;
    }
    auto const bySeeds = std::exchange(quorvel::fuzz::stageCounts(), {});

    char const* runsText = std::getenv("QUORVEL_FUZZ_RUNS");
    long const runs = runsText ? std::strtol(runsText, nullptr, 10) : 200000;
    std::mt19937 random(20261216);
    for (long i = 0; i < runs; ++i) {
        std::string input;
        if (i % 3 == 0) {
            input.resize(random() % 512);
            for (auto& c : input)
                c = static_cast<char>(random());
        } else {
            input = mutate(seeds[random() % seeds.size()], seeds, random);
        }
        run(input);
    }
    std::printf("%ld inputs, no crash\n", runs);
    printStages();
    auto const unreached = unreachedStages(bySeeds);
    for (auto const& stage : unreached)
        std::fprintf(stderr, "no seed nor generated input reached the stage \"%s\"\n", stage.c_str());
    return unreached.empty() ? 0 : 1;
}
