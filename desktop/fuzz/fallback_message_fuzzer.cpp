// Any text a page can post to the "ipc" message handler.
#include "bridge/ipc/request_parsers.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static auto const page = quorvel::Url::parse("https://chat.quorvel.app/");
    if (!page)
        std::abort();
    auto parsed = quorvel::bridge::parseFallbackMessage(std::string_view(reinterpret_cast<char const*>(data), size), *page);
    if (!parsed && parsed.error().message.empty())
        __builtin_trap();
    return 0;
}
