// Runs a fuzz target under afl-fuzz in persistent mode: the fork server starts once the process
// is set up, and each child reads up to 100,000 inputs from shared memory (or standard input when
// afl-fuzz offers no shared memory) before it is replaced. Outside afl-fuzz, each file named on
// the command line is run once (a crash to replay), and "--write-seeds <directory>" writes the
// target's seeds out as afl-fuzz's starting corpus.
#include "fuzz_input.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <unistd.h>

extern "C" {
int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);

// AFL++'s runtime (afl-compiler-rt): defining this one asks for inputs in shared memory.
int __afl_sharedmem_fuzzing = 1;
extern unsigned int* __afl_fuzz_len;
extern unsigned char* __afl_fuzz_ptr;
int __afl_persistent_loop(unsigned int);
void __afl_manual_init();
}

namespace {

// afl-fuzz looks for these texts in the executable to choose persistent mode and a deferred
// fork server.
__attribute__((used)) char const kPersistentSignature[] = "##SIG_AFL_PERSISTENT##";
__attribute__((used)) char const kDeferredSignature[] = "##SIG_AFL_DEFER_FORKSRV##";

constexpr unsigned kInputsPerChild = 100000;
unsigned char standardInput[1 << 20];

}

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == "--write-seeds")
        return quorvel::fuzz::writeSeeds(argv[2]);
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            std::ifstream file(argv[i], std::ios::binary);
            std::string const data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<std::uint8_t const*>(data.data()), data.size());
        }
        std::printf("%d inputs\n", argc - 1);
        return 0;
    }

    // Set up what every target keeps across inputs (its static tables) before the fork server.
    static std::uint8_t const empty = 0;
    LLVMFuzzerTestOneInput(&empty, 0);
    __afl_manual_init();
    while (__afl_persistent_loop(kInputsPerChild)) {
        if (__afl_fuzz_ptr) {
            LLVMFuzzerTestOneInput(__afl_fuzz_ptr, *__afl_fuzz_len);
        } else {
            auto const length = ::read(STDIN_FILENO, standardInput, sizeof standardInput);
            if (length >= 0)
                LLVMFuzzerTestOneInput(standardInput, static_cast<std::size_t>(length));
        }
    }
    return 0;
}
