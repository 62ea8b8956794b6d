// Any bytes a page can put into a request on the "ipc" scheme. The parser, in the two halves the
// scheme handler calls, answers with an invocation or an error, never a crash; and through the
// page bridge, every request with the invoke key gets exactly one answer, and one for a command
// the page may not call is answered without its body being read. An input is the command, five
// header slots (name, value) — as many as a complete request carries: content type, invoke key,
// origin and the two callback identifiers — and the body, separated by NUL bytes. "@KEY@" in a
// header value stands for the process's invoke key; a body that starts with "@LONG@" is read as
// one over the size limit, without a megabyte of input.
#include "bridge/ipc/page_bridge.h"
#include "page_bridge_fixture.h"
#include "bridge/ipc/request_parsers.h"
#include "core/reserved_names.h"
#include "fuzz_input.h"

namespace {

using namespace quorvel;
using namespace quorvel::bridge;

constexpr std::size_t kHeaderSlots = 5;
constexpr char kPastHeaders[] = "past the header checks";
constexpr char kKeyed[] = "carried the key";
constexpr std::string_view kKeyToken = "@KEY@";
constexpr std::string_view kLongToken = "@LONG@";

std::string request(std::string command, std::string contentType, std::string body, std::string callback = "1",
    std::string error = "2", std::string key = "@KEY@")
{
    return quorvel::fuzz::joinFields({ std::move(command), "Content-Type", std::move(contentType),
        quorvel::kInvokeKeyHeader, std::move(key), "Origin", "https://chat.quorvel.app",
        quorvel::kCallbackIdHeader, std::move(callback), quorvel::kErrorIdHeader, std::move(error),
        std::move(body) });
}

std::string withKey(std::string value, std::string const& key)
{
    for (std::size_t at; (at = value.find(kKeyToken)) != std::string::npos;)
        value.replace(at, kKeyToken.size(), key);
    return value;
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
        // Over the size limit: for a command the page may call, and for one it may not.
        request("greet", "application/json", "@LONG@{}"),
        request("plugin%3Aopener%7Copen_url", "application/json", "@LONG@{}"),
        // Near misses: a refused content type, an identifier that is not a number, a wrong key,
        // the key with more after it.
        request("greet", "text/plain", "hi"),
        request("greet", "application/json", "{}", "4294967296"),
        request("greet", "application/json", "{}", "1", "2", "JGzYbLd2QW1N5mXcT0aF"),
        request("greet", "application/json", "{}", "1", "2", "@KEY@@KEY@"),
    };
}

std::vector<char const*> quorvel::fuzz::stages()
{
    return { kPastHeaders, quorvel::fuzz::kAccepted, quorvel::fuzz::kRefused, kKeyed };
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto& instance = quorvel::fuzz::pageBridgeFixture();
    auto const parts = quorvel::fuzz::fields(data, size, 2 + 2 * kHeaderSlots);
    HeaderList headers;
    for (std::size_t slot = 0; slot < kHeaderSlots; ++slot)
        headers.emplace_back(parts[1 + 2 * slot], withKey(parts[2 + 2 * slot], instance.key.text()));
    std::string_view bodyText = parts.back();
    bool const overLimit = bodyText.starts_with(kLongToken);
    Bytes const body(bodyText.begin(), bodyText.end());
    std::string const uri = "ipc://localhost/" + parts[0];

    auto head = parseSchemeRequestHead(uri, headers);
    if (!head) {
        if (head.error().message.empty())
            __builtin_trap();
        return 0;
    }
    quorvel::fuzz::reached(kPastHeaders);
    auto parsed = parseSchemeRequestBody(*head, body);
    if (!parsed) {
        if (parsed.error().message.empty())
            __builtin_trap();
        quorvel::fuzz::reached(quorvel::fuzz::kRefused);
    } else {
        quorvel::fuzz::reached(quorvel::fuzz::kAccepted);
    }
    if (!instance.key.matches(head->request.invokeKey))
        return 0;

    // Through the bridge: one answer, and the body read only for a command the page may call.
    quorvel::fuzz::reached(kKeyed);
    bool const mayCall = !splitPluginCommand(head->request.command) || head->request.command == kChannelFetchCommand;
    int reads = 0;
    int answers = 0;
    SchemeRequest schemeRequest { .method = "POST", .uri = uri, .headers = headers,
        .body = RequestBody(RequestBody::Reader([&](std::size_t limit) -> std::optional<Bytes> {
            ++reads;
            if (overLimit || body.size() > limit)
                return std::nullopt;
            return body;
        })) };
    instance.bridge.handleSchemeRequest(WebViewIdentity { "main", "main" }, std::move(schemeRequest), [&](SchemeResponse) { ++answers; });
    if (answers != 1 || reads > 1 || (!mayCall && reads))
        __builtin_trap();
    return 0;
}
