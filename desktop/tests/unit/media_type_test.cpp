/*
 * Checks how a media type is chosen, first from content alone, then from a path alone, then from
 * both through assetMediaType(). In the combined step a recognised signature beats the extension,
 * the extension answers when sniffing yields nothing, and an SVG path is settled before the
 * content counts. The tests work on literals through bytes() and share no state, so they can run
 * in any order.
 */
#include "core/media_type.h"

#include <gtest/gtest.h>

#include <optional>

namespace quorvel {
namespace {

using namespace std::literals;

// Returns a view into the text, not a copy, so the characters must outlive the span; string
// literals do. A plain literal would be cut at its first NUL on becoming a string_view, which is
// why binary samples carry the sv suffix.
std::span<std::uint8_t const> bytes(std::string_view text)
{
    return { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() };
}

TEST(MediaTypeTest, SniffsSignaturesAndLeavesTextToTheExtension)
{
    // An empty optional means that no signature was recognised. A tag counts only once its name
    // has ended: `<html>` and `<A HREF=x>` match, while `<html` and `<htmlx>` do not.
    struct Case {
        std::string_view content;
        std::optional<std::string> sniffed;
    } const cases[] = {
        { "<!doctype html>\n<html lang=\"en\"><head>"sv, "text/html" },
        { "<html><body>hi</body></html>"sv, "text/html" },
        { "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x20\0\0\0\x20\x08\x06\0\0\0"sv, "image/png" },
        { "GIF89a\x01\0\x01\0\0\0\0"sv, "image/gif" },
        { "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"sv, "application/pdf" },
        { " \n\t<HTML>"sv, "text/html" },
        { "<p>a paragraph"sv, "text/html" },
        { "<A HREF=x>"sv, "text/html" },
        { "<!-- note -->"sv, "text/html" },
        { "<br/>"sv, std::nullopt },
        { "<html"sv, std::nullopt },
        { "<htmlx>"sv, std::nullopt },
        { "RIFF\x10\0\0\0WEBPVP8 "sv, "image/webp" },
        { "RIFF\x10\0\0\0WAVEfmt "sv, "audio/wave" },
        { "\0\0\0\x20" "ftypisom"sv, "video/mp4" },
        { "\0\0\1\0\1\0\x20\x20"sv, "image/vnd.microsoft.icon" },
        { "\0asm\1\0\0\0"sv, "application/wasm" },
        { "wOF2\0\1"sv, "font/woff2" },
        // Text of every other kind falls through, whatever its first words suggest.
        { "// a comment first\nconsole.log(1);\n"sv, std::nullopt },
        { "/* styles */\n:root { color: red; }\n"sv, std::nullopt },
        { "#!/bin/sh\necho hi\n"sv, std::nullopt },
        { "#include <stdio.h>\n"sv, std::nullopt },
        { "BM is not a bitmap\n"sv, std::nullopt },
        { "{\"name\": \"x\"}"sv, std::nullopt },
        { "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>"sv, std::nullopt },
        { "plain words\n"sv, std::nullopt },
        { "\x01\x02\x03\xff\xfe\0\x10"sv, std::nullopt },
        { ""sv, std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(sniffMediaType(bytes(c.content)), c.sniffed) << c.content;
}

TEST(MediaTypeTest, MapsExtensions)
{
    // The text after the last dot decides, so `archive.tar.bin` is read as `bin`, and a path
    // without a dot is looked up whole, as `js` shows. The match is case-sensitive, and whatever
    // is not listed, even `a.png`, becomes text/html.
    struct Case {
        char const* path;
        char const* mediaType;
    } const cases[] = {
        { "a.bin", "application/octet-stream" }, { "a.css", "text/css" }, { "a.less", "text/css" },
        { "a.sass", "text/css" }, { "a.styl", "text/css" }, { "a.csv", "text/csv" }, { "a.html", "text/html" },
        { "a.ico", "image/vnd.microsoft.icon" }, { "a.js", "text/javascript" }, { "a.mjs", "text/javascript" },
        { "a.json", "application/json" }, { "a.jsonld", "application/ld+json" }, { "a.mp4", "video/mp4" },
        { "a.rtf", "application/rtf" }, { "a.svg", "image/svg+xml" }, { "a.txt", "text/plain" },
        { "a.png", "text/html" }, { "a.JS", "text/html" }, { "a.", "text/html" }, { "", "text/html" },
        { "js", "text/javascript" }, { "dir.v2/file", "text/html" }, { "archive.tar.bin", "application/octet-stream" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(mediaTypeForExtension(c.path), c.mediaType) << c.path;
}

TEST(MediaTypeTest, SvgPathsSkipSniffingAndOtherPathsPreferTheSignature)
{
    auto const html = bytes("<!doctype html><html></html>");
    EXPECT_EQ(assetMediaType("index.html", html), "text/html");
    EXPECT_EQ(assetMediaType("nothing/here.png", html), "text/html");
    // The content is HTML here as well, yet the extension wins.
    EXPECT_EQ(assetMediaType("missing.svg", html), "image/svg+xml");
    EXPECT_EQ(assetMediaType("main.js", bytes("// first\nexport {};")), "text/javascript");
    EXPECT_EQ(assetMediaType("styles.css", bytes(":root {}")), "text/css");
    // The PNG signature overrides `.txt`.
    EXPECT_EQ(assetMediaType("logo.txt", bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv)), "image/png");
}

}
}
