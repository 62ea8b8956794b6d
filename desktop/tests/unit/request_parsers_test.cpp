/*
 * These tests pin down two parsers that both yield an invoke request: one reads a URI, headers and
 * body bytes, the other a single JSON text plus the page it came from. Each group starts from a
 * builder of valid input, changes one part of it, and compares the parsed fields or the exact
 * error text. Error texts are compared whole, including line and column, so rewording a message in
 * the parsers breaks a case here.
 */
#include "bridge/ipc/request_parsers.h"

#include <gtest/gtest.h>

namespace quorvel::bridge {

namespace {

struct Request {
    std::string uri = "ipc://localhost/greet";
    HeaderList headers;
    std::string body;
};

// Only the body varies here. The tests change the URI on the returned value and the headers
// through `with`, so a case differs from a good request only where it says so.
Request valid(std::string body = "{\"name\":\"Ada\"}")
{
    return { "ipc://localhost/greet",
        { { "Content-Type", "application/json" }, { "Quorvel-Invoke-Key", "key" }, { "Origin", "https://chat.example.org" },
            { "Quorvel-Callback", "12" }, { "Quorvel-Error", "34" } },
        std::move(body) };
}

// Removes each header of exactly this name, then appends the new value, so a replacement never
// leaves a duplicate; `std::nullopt` leaves the header out. Calls nest through the last argument
// when a case needs two changes.
Request with(std::string const& name, std::optional<std::string> value, Request request = valid())
{
    std::erase_if(request.headers, [&](auto const& header) { return header.first == name; });
    if (value)
        request.headers.emplace_back(name, *value);
    return request;
}

Result<InvokeRequest> parse(Request const& request)
{
    // Copying by iterators keeps zero bytes in the body, which the raw body cases below depend on.
    return parseSchemeRequest(request.uri, request.headers, Bytes(request.body.begin(), request.body.end()));
}

}

TEST(SchemeRequestParser, ReadsAWellFormedRequest)
{
    auto request = parse(valid());
    ASSERT_TRUE(request) << request.error().message;
    EXPECT_EQ(request->command, "greet");
    EXPECT_EQ(request->callback, 12u);
    EXPECT_EQ(request->error, 34u);
    EXPECT_EQ(request->invokeKey, "key");
    // The Origin header carries no path; parsing it as a URL adds the trailing slash.
    EXPECT_EQ(request->url->serialized(), "https://chat.example.org/");
    // `std::get` throws if the body holds raw bytes, so this checks the chosen kind of body as
    // well as its content.
    EXPECT_EQ(std::get<nlohmann::json>(request->body), nlohmann::json({ { "name", "Ada" } }));
    // The headers the parser reads for itself stay in the list it passes on.
    EXPECT_EQ(request->headers.size(), 5u);
}

TEST(SchemeRequestParser, DecodesTheCommandName)
{
    struct Case {
        std::string uri;
        std::string command;
    };
    // Escapes are decoded to bytes and then read as UTF-8. A byte that cannot be UTF-8 (%FF) and a
    // sequence cut short (%E2%82) each become one U+FFFD, which is EF BF BD, while an incomplete
    // escape such as %2 stays as written. An empty path gives an empty command, not an error. The
    // literal "bad..." is split in two because the `b` of "byte" would otherwise be read as
    // another hex digit of \xBD.
    Case const cases[] = {
        { "ipc://localhost/plugin%3Aopener%7Copen_url", "plugin:opener|open_url" },
        { "ipc://localhost/gr%C3%BC%C3%9F", "grüß" },
        { "ipc://localhost/bad%FFbyte", "bad\xEF\xBF\xBD" "byte" },
        { "ipc://localhost/half%E2%82", "half\xEF\xBF\xBD" },
        { "ipc://localhost/odd%2", "odd%2" },
        { "ipc://localhost/", "" },
    };
    for (auto const& [uri, command] : cases) {
        auto request = valid();
        request.uri = uri;
        auto parsed = parse(request);
        ASSERT_TRUE(parsed) << uri;
        EXPECT_EQ(parsed->command, command) << uri;
    }
}

TEST(SchemeRequestParser, RefusesInParseOrder)
{
    struct Case {
        char const* what;
        Request request;
        std::string message;
    };
    // Apart from the case with two faults, each entry spoils one part of a valid request. "Not
    // text" values hold a control character, DEL or a non-ASCII byte, and get a different message
    // from values that are text but do not parse. Columns count from 1: in {"name":} the brace
    // that ends the object too early is the ninth character.
    Case const cases[] = {
        { "malformed content type", with("Content-Type", "json"), "unknown content type" },
        { "content type with empty parameter", with("Content-Type", "application/json;"), "unknown content type" },
        // The content type is checked before the key, which is missing here too.
        { "content type first", with("Content-Type", "x", with("Quorvel-Invoke-Key", std::nullopt)), "unknown content type" },
        { "no key", with("Quorvel-Invoke-Key", std::nullopt), "missing Quorvel-Invoke-Key header" },
        { "key not text", with("Quorvel-Invoke-Key", "k\x01y"), "Quorvel-Invoke-Key header value must be a string" },
        { "no origin", with("Origin", std::nullopt), "missing Origin header" },
        { "origin not text", with("Origin", "https://\xC3\xA9.org"), "Origin header value must be a string" },
        { "origin null", with("Origin", "null"), "Origin header is not a valid URL" },
        { "no callback", with("Quorvel-Callback", std::nullopt), "missing Quorvel-Callback header" },
        { "callback not text", with("Quorvel-Callback", "1\x7f"), "Quorvel-Callback header value must be a string" },
        { "callback 2^32", with("Quorvel-Callback", "4294967296"), "Quorvel-Callback header value must be a numeric string" },
        { "callback -1", with("Quorvel-Callback", "-1"), "Quorvel-Callback header value must be a numeric string" },
        { "callback +", with("Quorvel-Callback", "+"), "Quorvel-Callback header value must be a numeric string" },
        { "callback -", with("Quorvel-Callback", "-"), "Quorvel-Callback header value must be a numeric string" },
        { "callback empty", with("Quorvel-Callback", ""), "Quorvel-Callback header value must be a numeric string" },
        { "callback spaced", with("Quorvel-Callback", " 5"), "Quorvel-Callback header value must be a numeric string" },
        { "no error id", with("Quorvel-Error", std::nullopt), "missing Quorvel-Error header" },
        { "error id not text", with("Quorvel-Error", "\x02"), "Quorvel-Error header value must be a string" },
        { "error id 1.5", with("Quorvel-Error", "1.5"), "Quorvel-Error header value must be a numeric string" },
        { "json with charset", with("Content-Type", "application/json; charset=utf-8"),
            "content type application/json; charset=utf-8 is not implemented" },
        { "text", with("Content-Type", "text/plain"), "content type text/plain is not implemented" },
        { "json syntax", valid("{\"name\":}"), "syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal at line 1 column 9" },
        { "json on line two", valid("{\n  \"name\": tru }"), "syntax error while parsing value - invalid literal; last read: '\"name\": tru ' at line 2 column 14" },
        { "number out of range", valid("{\"name\": 1e400}"), "number overflow parsing '1e400' at line 1 column 14" },
    };
    for (auto const& [what, request, message] : cases) {
        auto parsed = parse(request);
        ASSERT_FALSE(parsed) << what;
        EXPECT_EQ(parsed.error().message, message) << what;
    }
}

TEST(SchemeRequestParser, ReadsIdentifiersAndBodies)
{
    // A leading plus is accepted when digits follow, though a lone "+" is refused above.
    auto plus = parse(with("Quorvel-Callback", "+5"));
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->callback, 5u);
    // 4294967295 is 2^32 - 1, the largest identifier that fits; one more is refused above.
    auto largest = parse(with("Quorvel-Error", "4294967295"));
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->error, 4294967295u);

    // An empty body sent as JSON counts as an empty object instead of a syntax error.
    auto empty = parse(valid(""));
    ASSERT_TRUE(empty);
    EXPECT_EQ(std::get<nlohmann::json>(empty->body), nlohmann::json::object());

    // Three ways to get a raw body: no content type, the octet-stream type in any mix of case, and
    // a header value that is not text, which is treated like a missing one. A value that is text
    // but malformed is refused instead.
    for (auto const& type : { std::optional<std::string>(), std::optional<std::string>("APPLICATION/Octet-Stream"),
             std::optional<std::string>("application/json\x01") }) {
        auto request = with("Content-Type", type);
        // The length is given because a plain C string would end at the leading zero byte.
        request.body = std::string("\x00\xFF{", 3);
        auto bytes = parse(request);
        ASSERT_TRUE(bytes) << type.value_or("(none)");
        EXPECT_EQ(std::get<Bytes>(bytes->body), Bytes({ 0x00, 0xFF, '{' }));
    }
}

namespace {

// The path lets the test tell that the page's URL is passed through whole, not cut down to its
// origin.
Url const kPage = *Url::parse("https://chat.example.org/room");

// Holds just the required members; `options` is left out, so tests that use it add it themselves.
nlohmann::json message()
{
    return { { "cmd", "greet" }, { "callback", 1 }, { "error", 2 }, { "payload", { { "name", "Ada" } } }, { "__QUORVEL_INVOKE_KEY__", "key" } };
}

}

TEST(FallbackMessageParser, ReadsAMessage)
{
    auto text = message();
    // The extra header ends up in the request's header list, and the unknown member added next is
    // skipped without an error.
    text["options"] = { { "headers", { { "X-Extra", "yes" } } }, { "customProtocolIpcBlocked", true } };
    text["ignored"] = 1;
    auto request = parseFallbackMessage(text.dump(), kPage);
    ASSERT_TRUE(request) << request.error().message;
    EXPECT_EQ(request->command, "greet");
    EXPECT_EQ(request->callback, 1u);
    EXPECT_EQ(request->error, 2u);
    EXPECT_EQ(request->invokeKey, "key");
    EXPECT_EQ(request->url, kPage);
    EXPECT_EQ(std::get<nlohmann::json>(request->body), nlohmann::json({ { "name", "Ada" } }));
    EXPECT_EQ(request->headers, HeaderList({ { "X-Extra", "yes" } }));

    auto bytes = message();
    // An array of numbers stays a JSON array here; it is not turned into raw bytes.
    bytes["payload"] = { 1, 2, 3 };
    // A null `options` is accepted like a missing one.
    bytes["options"] = nullptr;
    auto withArray = parseFallbackMessage(bytes.dump(), kPage);
    ASSERT_TRUE(withArray);
    EXPECT_EQ(std::get<nlohmann::json>(withArray->body), nlohmann::json({ 1, 2, 3 }));
}

TEST(FallbackMessageParser, RefusesWithTheReadersText)
{
    // `std::nullopt` erases the member, whereas a JSON null is written out as null; the invoke key
    // cases show that the two give different errors.
    auto const changed = [](std::string const& member, std::optional<nlohmann::json> value) {
        auto text = message();
        if (value)
            text[member] = *value;
        else
            text.erase(member);
        return text.dump();
    };
    struct Case {
        std::string text;
        std::string message;
    };
    // JSON errors come before any check of the shape, so 1e400 fails as an overflow, not as a
    // wrong type. For identifiers, an integer out of range (-1 or 2^32) is an invalid value, while
    // 1.5 and "2" are an invalid type. A header name with a space or a value with a line break is
    // refused with both quoted in the message.
    Case const cases[] = {
        { "", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 0" },
        { "[1,2]", "invalid type: sequence, expected struct Message" },
        { "1e400", "number overflow parsing '1e400' at line 1 column 5" },
        { "\"text\"", "invalid type: string \"text\", expected struct Message" },
        { changed("cmd", std::nullopt), "missing field `cmd`" },
        { changed("cmd", 5), "invalid type: integer `5`, expected a string" },
        { changed("callback", std::nullopt), "missing field `callback`" },
        { changed("callback", -1), "invalid value: integer `-1`, expected u32" },
        { changed("callback", 4294967296), "invalid value: integer `4294967296`, expected u32" },
        { changed("error", 1.5), "invalid type: floating point `1.5`, expected u32" },
        { changed("error", "2"), "invalid type: string \"2\", expected u32" },
        { changed("payload", std::nullopt), "missing field `payload`" },
        { changed("__QUORVEL_INVOKE_KEY__", std::nullopt), "missing field `__QUORVEL_INVOKE_KEY__`" },
        { changed("__QUORVEL_INVOKE_KEY__", nullptr), "invalid type: null, expected a string" },
        { changed("options", nlohmann::json::object({ { "headers", { { "bad name", "v" } } } })), "invalid header `bad name` `v`" },
        { changed("options", nlohmann::json::object({ { "headers", { { "X-Line", "a\nb" } } } })), "invalid header `X-Line` `a\nb`" },
        { changed("options", nlohmann::json::object({ { "headers", { { "X-Number", 5 } } } })), "invalid type: integer `5`, expected a string" },
        { changed("options", nlohmann::json::object({ { "customProtocolIpcBlocked", "yes" } })), "invalid type: string \"yes\", expected a boolean" },
        { changed("options", 3), "invalid type: integer `3`, expected struct Options" },
    };
    for (auto const& [text, expected] : cases) {
        auto parsed = parseFallbackMessage(text, kPage);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().message, expected) << text;
    }
}

}
