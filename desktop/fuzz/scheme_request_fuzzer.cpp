// Any bytes a page can put into a request on the "ipc" scheme: the parser answers with an
// invocation or an error, never a crash.
#include "bridge/ipc/request_parsers.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const parts = quorvel::fuzz::fields(data, size, 8);
    quorvel::bridge::HeaderList headers;
    for (std::size_t i = 1; i + 1 < 7; i += 2)
        headers.emplace_back(parts[i], parts[i + 1]);
    quorvel::bridge::Bytes const body(parts[7].begin(), parts[7].end());
    auto parsed = quorvel::bridge::parseSchemeRequest("ipc://localhost/" + parts[0], headers, body);
    if (!parsed && parsed.error().message.empty())
        __builtin_trap();
    return 0;
}
