#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::fuzz {

// Splits a fuzzer's input into fields at NUL bytes, so one input can carry a URI, headers and a
// body; missing fields are empty.
inline std::vector<std::string> fields(std::uint8_t const* data, std::size_t size, std::size_t count)
{
    std::vector<std::string> out(count);
    std::string_view rest(reinterpret_cast<char const*>(data), size);
    for (std::size_t i = 0; i < count && !rest.empty(); ++i) {
        auto const end = i + 1 == count ? std::string_view::npos : rest.find('\0');
        out[i] = std::string(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view {} : rest.substr(end + 1);
    }
    return out;
}

}
