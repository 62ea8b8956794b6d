#include "bridge/ipc/json_reader.h"

#include "bridge/ipc/invoke.h"

namespace quorvel::bridge {

namespace {

struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 0;
};

// The 1-based line and the column of the last character read, counted in bytes.
TextPosition positionOf(std::string_view text, std::size_t bytesRead)
{
    TextPosition position;
    for (std::size_t i = 0; i < bytesRead && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++position.line;
            position.column = 0;
        } else {
            ++position.column;
        }
    }
    return position;
}

// nlohmann's text is "[json.exception.parse_error.N] parse error at …: <detail>"; keep the detail.
std::string syntaxErrorDetail(std::string const& what)
{
    auto const colon = what.find(": ");
    return colon == std::string::npos ? what : what.substr(colon + 2);
}

}

Result<nlohmann::json> parseJson(std::string_view text)
{
    try {
        return nlohmann::json::parse(text);
    } catch (nlohmann::json::parse_error const& error) {
        auto const position = positionOf(text, error.byte);
        return fail(syntaxErrorDetail(error.what()) + " at line " + std::to_string(position.line) + " column "
            + std::to_string(position.column));
    }
}

std::string describeJsonValue(nlohmann::json const& value)
{
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::null:
    case Type::discarded:
        return "null";
    case Type::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Type::number_integer:
    case Type::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Type::number_float:
        return "floating point `" + value.dump() + "`";
    case Type::string:
        return "string " + toJsonText(value);
    case Type::array:
    case Type::binary:
        return "sequence";
    case Type::object:
        return "map";
    }
    return "null";
}

std::string invalidTypeMessage(nlohmann::json const& found, std::string_view expected)
{
    return "invalid type: " + describeJsonValue(found) + ", expected " + std::string(expected);
}

}
