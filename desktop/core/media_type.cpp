/*
 * Decides the media type of an asset from its first bytes and its path. Sniffing tries the HTML
 * tags and then the table of binary signatures, taking the first that fits; when it finds nothing,
 * the extension table answers, with "text/html" as the last resort. Paths ending in ".svg" go
 * straight to the extension table.
 */
#include "core/media_type.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace quorvel {

namespace {

using namespace std::literals;

// Keys are written without the dot, because the lookup compares them with the text behind it.
constexpr std::pair<std::string_view, std::string_view> kExtensionMediaTypes[] = {
    { "bin", "application/octet-stream" },
    { "css", "text/css" },
    { "less", "text/css" },
    { "sass", "text/css" },
    { "styl", "text/css" },
    { "csv", "text/csv" },
    { "html", "text/html" },
    { "ico", "image/vnd.microsoft.icon" },
    { "js", "text/javascript" },
    { "mjs", "text/javascript" },
    { "json", "application/json" },
    { "jsonld", "application/ld+json" },
    { "mp4", "video/mp4" },
    { "rtf", "application/rtf" },
    { "svg", "image/svg+xml" },
    { "txt", "text/plain" },
};

// Byte patterns at the start of a file; a mask byte of 0 lets any byte match. HTML is recognised
// by its first tag, as browsers sniff it; other text has no signature.
struct Signature {
    std::string_view pattern;
    // Empty to compare each byte in full; otherwise it must be as long as `pattern`, since
    // matches() indexes both with the same position.
    std::string_view mask;
    std::string_view mediaType;
};

// The sv suffix keeps the zero bytes inside the patterns. A view built from a plain literal ends
// at the first zero, which would leave "\0asm" empty, and an empty pattern matches everything. The
// masked zeros in the RIFF and FORM entries stand where the file's own size is stored, which
// differs from file to file.
constexpr Signature kSignatures[] = {
    { "%PDF-"sv, ""sv, "application/pdf"sv },
    { "GIF87a"sv, ""sv, "image/gif"sv },
    { "GIF89a"sv, ""sv, "image/gif"sv },
    { "\x89PNG\r\n\x1a\n"sv, ""sv, "image/png"sv },
    { "\xff\xd8\xff"sv, ""sv, "image/jpeg"sv },
    { "RIFF\0\0\0\0WEBPVP"sv, "\xff\xff\xff\xff\0\0\0\0\xff\xff\xff\xff\xff\xff"sv, "image/webp"sv },
    { "\0\0\1\0"sv, ""sv, "image/vnd.microsoft.icon"sv },
    { "\0\0\0\0ftyp"sv, "\0\0\0\0\xff\xff\xff\xff"sv, "video/mp4"sv },
    { "\x1a\x45\xdf\xa3"sv, ""sv, "video/webm"sv },
    { "RIFF\0\0\0\0AVI "sv, "\xff\xff\xff\xff\0\0\0\0\xff\xff\xff\xff"sv, "video/avi"sv },
    { "RIFF\0\0\0\0WAVE"sv, "\xff\xff\xff\xff\0\0\0\0\xff\xff\xff\xff"sv, "audio/wave"sv },
    { "FORM\0\0\0\0AIFF"sv, "\xff\xff\xff\xff\0\0\0\0\xff\xff\xff\xff"sv, "audio/aiff"sv },
    { "ID3"sv, ""sv, "audio/mpeg"sv },
    { "OggS\0"sv, ""sv, "application/ogg"sv },
    { "MThd\0\0\0\x06"sv, ""sv, "audio/midi"sv },
    { "wOFF"sv, ""sv, "font/woff"sv },
    { "wOF2"sv, ""sv, "font/woff2"sv },
    { "\0\1\0\0"sv, ""sv, "font/ttf"sv },
    { "OTTO"sv, ""sv, "font/otf"sv },
    { "ttcf"sv, ""sv, "font/collection"sv },
    { "\x1f\x8b\x08"sv, ""sv, "application/gzip"sv },
    { "PK\x03\x04"sv, ""sv, "application/zip"sv },
    { "Rar!\x1a\x07\0"sv, ""sv, "application/vnd.rar"sv },
    { "\0asm"sv, ""sv, "application/wasm"sv },
};

// Letters must be upper case here: the comparison raises only the page's bytes, so a tag entered
// in lower case could not match.
constexpr std::string_view kHtmlTags[] = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
    "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--",
};

// Input shorter than the pattern does not match, which also keeps the loop within `bytes`.
bool matches(std::span<std::uint8_t const> bytes, Signature const& signature)
{
    if (bytes.size() < signature.pattern.size())
        return false;
    for (std::size_t i = 0; i < signature.pattern.size(); ++i) {
        auto const mask = signature.mask.empty() ? 0xff : static_cast<std::uint8_t>(signature.mask[i]);
        // Both sides are masked, so a zero mask byte compares 0 with 0 and passes for any input.
        if ((bytes[i] & mask) != (static_cast<std::uint8_t>(signature.pattern[i]) & mask))
            return false;
    }
    return true;
}

bool isHtmlWhiteSpace(std::uint8_t byte)
{
    return byte == 0x09 || byte == 0x0a || byte == 0x0c || byte == 0x0d || byte == 0x20;
}

// The tag, in any letter case, after leading white space and followed by a space or ">".
bool startsWithHtmlTag(std::span<std::uint8_t const> bytes)
{
    // For input that is all white space, `start` equals the size and the subspan is empty, which
    // the next check turns away.
    auto const start = std::ranges::find_if_not(bytes, isHtmlWhiteSpace) - bytes.begin();
    auto const text = bytes.subspan(static_cast<std::size_t>(start));
    if (text.empty() || text[0] != '<')
        return false;
    for (auto tag : kHtmlTags) {
        // The input must be longer than the tag, because the byte behind the tag is read below;
        // "<p" at the very end of the input is not enough.
        if (text.size() <= tag.size())
            continue;
        bool const same = std::ranges::equal(text.first(tag.size()), tag, [](std::uint8_t byte, char wanted) {
            // Raises ASCII letters by hand, independent of the locale: 'd' is 100, and 100 - 32
            // gives 68, 'D'.
            return (byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : byte) == static_cast<unsigned char>(wanted);
        });
        // Without this check "<pre>" would pass as "<P". "<br>" fails at "<B" for the same reason
        // and is found by its own entry "<BR".
        if (same && (text[tag.size()] == ' ' || text[tag.size()] == '>'))
            return true;
    }
    return false;
}

}

std::optional<std::string> sniffMediaType(std::span<std::uint8_t const> bytes)
{
    if (startsWithHtmlTag(bytes))
        return "text/html";
    for (auto const& signature : kSignatures) {
        if (matches(bytes, signature))
            return std::string(signature.mediaType);
    }
    return std::nullopt;
}

std::string_view mediaTypeForExtension(std::string_view path)
{
    // "lib/app.min.js" is looked up as "js", and a path of just "css" as "css".
    auto const dot = path.rfind('.');
    auto const extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
    for (auto const& [known, mediaType] : kExtensionMediaTypes) {
        if (known == extension)
            return mediaType;
    }
    return "text/html";
}

std::string assetMediaType(std::string_view path, std::string_view sniffed)
{
    // SVG is XML text; a signature table would call it plain text or XML, never an image.
    if (!path.ends_with(".svg") && !sniffed.empty())
        return std::string(sniffed);
    return std::string(mediaTypeForExtension(path));
}

std::string assetMediaType(std::string_view path, std::span<std::uint8_t const> bytes)
{
    // For SVG the other overload ignores a sniffed type, so the bytes are not examined at all.
    auto const sniffed = path.ends_with(".svg") ? std::nullopt : sniffMediaType(bytes);
    // An empty string tells the other overload that nothing was found. The temporary behind its
    // view lives until the call has returned a string of its own.
    return assetMediaType(path, sniffed.value_or(""));
}

}
