/*
 * Hands out a request's body within a size limit and finds headers by name. A body comes either
 * from bytes already held or from a reader called on demand; a response's headers come from a
 * shared list and its own.
 */
#include "core/scheme_message.h"

#include <algorithm>
#include <cctype>

namespace quorvel {

namespace {

bool sameName(std::string_view a, std::string_view b)
{
    // Header names are equal in any letter case. The casts are needed because std::tolower() is
    // undefined for negative char values.
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}

RequestBody::RequestBody(Bytes bytes)
    : m_bytes(std::move(bytes))
{
}

RequestBody::RequestBody(Reader reader)
    : m_reader(std::move(reader))
{
}

std::optional<Bytes> RequestBody::read(std::size_t limit)
{
    if (m_reader) {
        // Taken out and cleared before the call, so a later read() cannot run the same reader
        // again.
        auto reader = std::move(m_reader);
        m_reader = nullptr;
        return reader(limit);
    }
    // A body of exactly `limit` bytes is accepted. A refused one stays in place, while an accepted
    // one is moved out to the caller.
    if (m_bytes.size() > limit)
        return std::nullopt;
    return std::move(m_bytes);
}

HeaderList sentHeaders(SchemeResponse const& response)
{
    HeaderList headers;
    forEachSentHeader(response, [&](std::string const& name, std::string const& value) { headers.emplace_back(name, value); });
    return headers;
}

std::optional<std::string_view> findHeader(HeaderList const& headers, std::string_view name)
{
    auto found = std::ranges::find_if(headers, [&](auto const& header) { return sameName(header.first, name); });
    if (found == headers.end())
        return std::nullopt;
    // The view points into `headers`, so it is valid only while that list lives unchanged.
    return std::string_view(found->second);
}

std::optional<std::string_view> findHeader(SchemeResponse const& response, std::string_view name)
{
    // A name present in both lists gives the shared value.
    if (response.sharedHeaders) {
        if (auto found = findHeader(*response.sharedHeaders, name))
            return found;
    }
    return findHeader(response.headers, name);
}

}
