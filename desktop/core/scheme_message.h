#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

using Bytes = std::vector<std::uint8_t>;

// Header names and values in the order they came; names compare without regard to letter case.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A request's body, read only when a handler asks for it: a request refused by its headers costs
// no more than its headers, however large its body. A body made from bytes (tests, benchmarks) is
// read from memory; the backend gives one that reads the engine's stream.
class RequestBody {
public:
    // Returns the body, or nothing when it is longer than `limit`: then at most `limit` bytes and
    // one slice more are read. Called at most once.
    using Reader = std::function<std::optional<Bytes>(std::size_t limit)>;

    RequestBody() = default;
    RequestBody(Bytes bytes);
    explicit RequestBody(Reader reader);

    // The body if it is no longer than `limit`. The body is consumed: a second call finds none.
    std::optional<Bytes> read(std::size_t limit);

private:
    Bytes m_bytes;
    Reader m_reader;
};

// One request on a custom URL scheme, and its answer: the same types for the local asset scheme
// and the "ipc" scheme, and the header list of both bridge transports.
struct SchemeRequest {
    std::string method;
    std::string uri;
    HeaderList headers;
    RequestBody body;
};

struct SchemeResponse {
    int status = 200;
    HeaderList headers;
    Bytes body;
    // Headers that every answer of a handler carries, built once and sent before `headers`.
    std::shared_ptr<HeaderList const> sharedHeaders {};
};

// Calls `visit(name, value)` for each header of `response` in the order they are sent.
template <typename Visit>
void forEachSentHeader(SchemeResponse const& response, Visit&& visit)
{
    if (response.sharedHeaders) {
        for (auto const& [name, value] : *response.sharedHeaders)
            visit(name, value);
    }
    for (auto const& [name, value] : response.headers)
        visit(name, value);
}

// Every header of `response` in the order they are sent.
HeaderList sentHeaders(SchemeResponse const&);

// Case-insensitive header lookup; the first match wins.
std::optional<std::string_view> findHeader(HeaderList const&, std::string_view name);
// The same over the headers a response sends.
std::optional<std::string_view> findHeader(SchemeResponse const&, std::string_view name);

}
