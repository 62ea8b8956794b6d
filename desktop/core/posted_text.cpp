/*
 * Searches and cuts posted UTF-8 text by byte position, copying only the part asked for.
 */
#include "core/posted_text.h"

namespace quorvel {

std::optional<std::size_t> Utf8PostedText::find(std::string_view needle) const
{
    auto const found = m_text.find(needle);
    if (found == std::string_view::npos)
        return std::nullopt;
    return found;
}

std::string Utf8PostedText::slice(std::size_t start, std::size_t count) const
{
    // substr() throws std::out_of_range for a start beyond the end; here that gives empty text.
    if (start >= m_text.size())
        return {};
    return std::string(m_text.substr(start, count));
}

}
