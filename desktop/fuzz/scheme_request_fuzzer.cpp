// Any bytes a page can put into a request on the "ipc" scheme: the parser, in the two halves the
// scheme handler calls, answers with an invocation or an error, never a crash. An input is the command, five header slots (name,
// value) — as many as a complete request carries: content type, invoke key, origin and the two
// callback identifiers — and the body, separated by NUL bytes.
#include "bridge/ipc/request_parsers.h"
#include "core/reserved_names.h"
#include "fuzz_input.h"

namespace {

constexpr std::size_t kHeaderSlots = 5;
constexpr char kPastHeaders[] = "past the header checks";

std::string request(std::string command, std::string contentType, std::string body, std::string callback = "1",
    std::string error = "2")
{
    return quorvel::fuzz::joinFields({ std::move(command), "Content-Type", std::move(contentType),
        quorvel::kInvokeKeyHeader, "JGzYbLd2QW1N5mXcT0aF", "Origin", "https://chat.quorvel.app",
        quorvel::kCallbackIdHeader, std::move(callback), quorvel::kErrorIdHeader, std::move(error),
        std::move(body) });
}

}

std::vector<std::string> quorvel::fuzz::seeds()
{
    return {
        request("greet", "application/json", "{\"name\":\"x\"}"),
        request("plugin%3Aopener%7Copen_url", "application/json",
            "{\"url\":\"https://a.b/\",\"nested\":[1,2.5e3,-0,true,null,{\"k\":\"\\u00e9\\ud83d\\ude00\"}]}",
            "4294967295", "0"),
        request("plugin:app|version", "application/json", ""),
        request("upload", "application/octet-stream", std::string("\0\1\2\377", 4)),
        request("upload", "Application/Octet-Stream", "raw"),
        // Near misses: a refused content type, an identifier that is not a number.
        request("greet", "text/plain", "hi"),
        request("greet", "application/json", "{}", "4294967296"),
    };
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const parts = quorvel::fuzz::fields(data, size, 2 + 2 * kHeaderSlots);
    quorvel::bridge::HeaderList headers;
    for (std::size_t slot = 0; slot < kHeaderSlots; ++slot)
        headers.emplace_back(parts[1 + 2 * slot], parts[2 + 2 * slot]);
    quorvel::bridge::Bytes const body(parts.back().begin(), parts.back().end());
    std::string const uri = "ipc://localhost/" + parts[0];

    auto head = quorvel::bridge::parseSchemeRequestHead(uri, headers);
    if (!head) {
        if (head.error().message.empty())
            __builtin_trap();
        return 0;
    }
    quorvel::fuzz::reached(kPastHeaders);
    auto parsed = quorvel::bridge::parseSchemeRequestBody(*head, body);
    if (!parsed) {
        if (parsed.error().message.empty())
            __builtin_trap();
    } else {
        quorvel::fuzz::reached(quorvel::fuzz::kAccepted);
    }
    return 0;
}
