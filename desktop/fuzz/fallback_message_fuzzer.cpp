// Any text a page can post to the "ipc" message handler.
#include "bridge/ipc/request_parsers.h"
#include "fuzz_input.h"

#include <cstdlib>

std::vector<std::string> quorvel::fuzz::seeds()
{
    return {
        "{\"cmd\":\"greet\",\"callback\":1,\"error\":2,\"payload\":{\"name\":\"x\"},\"__QUORVEL_INVOKE_KEY__\":\"k\","
        "\"options\":{\"headers\":{\"a\":\"b\"}}}",
        "{\"cmd\":\"plugin:app|version\",\"callback\":4294967295,\"error\":0,\"payload\":[1,2.5,null,\"\\u00e9\"],"
        "\"__QUORVEL_INVOKE_KEY__\":\"JGzYbLd2QW1N5mXcT0aF\"}",
        // A near miss: no invoke key.
        "{\"cmd\":\"greet\",\"callback\":1,\"error\":2,\"payload\":{}}",
    };
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static auto const page = quorvel::Url::parse("https://chat.quorvel.app/");
    if (!page)
        std::abort();
    auto parsed = quorvel::bridge::parseFallbackMessage(std::string_view(reinterpret_cast<char const*>(data), size), *page);
    if (parsed)
        quorvel::fuzz::reached(quorvel::fuzz::kAccepted);
    else if (parsed.error().message.empty())
        __builtin_trap();
    return 0;
}
