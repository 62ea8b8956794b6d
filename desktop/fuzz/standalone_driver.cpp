// Runs a fuzz target without a fuzzing engine: each file named on the command line once (a
// corpus or a crash to replay), or, with no files, a bounded number of generated inputs —
// random bytes and mutations of the seeds below — from a fixed seed, so a run is repeatable.
// The targets build unchanged with libFuzzer or AFL++ where those can compile the code.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);

namespace {

std::vector<std::string> const kSeeds = {
    "greet",
    std::string("greet\0Content-Type\0application/json\0Quorvel-Invoke-Key\0abc\0Origin\0https://a.b/\0{\"name\":\"x\"}", 72),
    "{\"cmd\":\"greet\",\"callback\":1,\"error\":2,\"payload\":{},\"__QUORVEL_INVOKE_KEY__\":\"k\",\"options\":{\"headers\":{\"a\":\"b\"}}}",
    "index.html?x#y",
    "%2e%2e/%ff%fe/..//styles.css/",
    std::string("plugin:opener|open_url\0main", 27),
    "plugin:app|version",
};

std::string mutate(std::string input, std::mt19937& random)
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
            input.insert(at, kSeeds[random() % kSeeds.size()]);
            break;
        }
    }
    return input;
}

int runFiles(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        std::string const data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<std::uint8_t const*>(data.data()), data.size());
    }
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc > 1)
        return runFiles(argc, argv);
    char const* runsText = std::getenv("QUORVEL_FUZZ_RUNS");
    long const runs = runsText ? std::strtol(runsText, nullptr, 10) : 200000;
    std::mt19937 random(20261216);
    for (long run = 0; run < runs; ++run) {
        std::string input;
        if (run % 3 == 0) {
            input.resize(random() % 512);
            for (auto& c : input)
                c = static_cast<char>(random());
        } else {
            input = mutate(kSeeds[random() % kSeeds.size()], random);
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<std::uint8_t const*>(input.data()), input.size());
    }
    std::printf("%ld inputs, no crash\n", runs);
    return 0;
}
