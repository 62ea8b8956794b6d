#include "bridge/ipc/json_reader.h"

#include "bridge/ipc/invoke.h"

#include <optional>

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

// nlohmann's texts are "[json.exception.<kind>.<N>] <detail>", and a syntax error's detail starts
// with "parse error at line L, column C: ". Keep the rest: the position is appended in the same
// form for every failure.
std::string readerMessage(std::string_view what)
{
    if (what.starts_with("[json.exception.")) {
        if (auto const end = what.find("] "); end != std::string_view::npos)
            what.remove_prefix(end + 2);
    }
    if (what.starts_with("parse error")) {
        if (auto const colon = what.find(": "); colon != std::string_view::npos)
            what.remove_prefix(colon + 2);
    }
    // Newer readers (Debian 13's) word empty input differently; pages see the same text on every
    // release.
    if (what.starts_with("attempting to parse an empty input"))
        return "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal";
    return std::string(what);
}

std::string withPosition(std::string message, std::string_view text, std::size_t bytesRead)
{
    auto const position = positionOf(text, bytesRead);
    return message + " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

// The offset of the first "[" or "{" that opens a container deeper than the limit. Only called once
// the reader stopped there, so the text before it is well-formed JSON and brackets inside strings
// are the only ones to skip.
std::size_t offsetOfTooDeepOpening(std::string_view text)
{
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth)
                return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return text.size();
}

using Json = nlohmann::json;

// Builds the value like nlohmann's own DOM parser, but refuses nesting beyond the limit and keeps
// the first failure as a message instead of throwing it.
class BoundedJsonBuilder {
public:
    explicit BoundedJsonBuilder(Json& root)
        : m_builder(root, false)
    {
    }

    bool null() { return m_builder.null(); }
    bool boolean(bool value) { return m_builder.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return m_builder.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return m_builder.number_unsigned(value); }
    bool number_float(Json::number_float_t value, Json::string_t const& text) { return m_builder.number_float(value, text); }
    bool string(Json::string_t& value) { return m_builder.string(value); }
    bool binary(Json::binary_t& value) { return m_builder.binary(value); }
    bool key(Json::string_t& name) { return m_builder.key(name); }

    bool start_object(std::size_t size) { return enter() && m_builder.start_object(size); }
    bool end_object() { return leave() && m_builder.end_object(); }
    bool start_array(std::size_t size) { return enter() && m_builder.start_array(size); }
    bool end_array() { return leave() && m_builder.end_array(); }

    template<typename Exception>
    bool parse_error(std::size_t bytesRead, std::string const&, Exception const& error)
    {
        m_failure = Failure { readerMessage(error.what()), bytesRead };
        return false;
    }

    struct Failure {
        std::string message;
        std::size_t bytesRead = 0;
    };
    std::optional<Failure> const& failure() const { return m_failure; }
    bool tooDeep() const { return m_tooDeep; }

private:
    bool enter()
    {
        m_tooDeep = ++m_depth > kMaxJsonDepth;
        return !m_tooDeep;
    }

    bool leave()
    {
        --m_depth;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_builder;
    std::size_t m_depth = 0;
    bool m_tooDeep = false;
    std::optional<Failure> m_failure;
};

}

Result<nlohmann::json> parseJson(std::string_view text)
{
    try {
        Json value;
        BoundedJsonBuilder builder(value);
        if (Json::sax_parse(text.begin(), text.end(), &builder))
            return value;
        if (builder.tooDeep())
            return fail(withPosition("recursion limit exceeded", text, offsetOfTooDeepOpening(text) + 1));
        if (auto const& failure = builder.failure())
            return fail(withPosition(failure->message, text, failure->bytesRead));
        return fail("the JSON text could not be read");
    } catch (std::exception const&) {
        // Only allocation can fail here; a text that large is refused like any other.
        return fail("not enough memory to read the JSON text");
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
