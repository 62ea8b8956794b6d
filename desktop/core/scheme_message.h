#pragma once

#include <cstdint>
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

// One request on a custom URL scheme, and its answer: the same types for the local asset scheme
// and the "ipc" scheme, and the header list of both bridge transports.
struct SchemeRequest {
    std::string method;
    std::string uri;
    HeaderList headers;
    Bytes body;
    // The body was longer than the limit of the scheme's registration: it was not read and
    // `body` is empty.
    bool bodyOverLimit = false;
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
