#include "core/scheme_message.h"

#include <algorithm>
#include <cctype>

namespace quorvel {

std::optional<std::string_view> findHeader(HeaderList const& headers, std::string_view name)
{
    auto const sameName = [&](auto const& header) {
        return std::ranges::equal(header.first, name, [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    };
    auto found = std::ranges::find_if(headers, sameName);
    if (found == headers.end())
        return std::nullopt;
    return std::string_view(found->second);
}

}
