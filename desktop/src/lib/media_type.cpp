/*
 * Chooses an asset's media type, from its bytes where they give a clear answer and otherwise from
 * its extension.
 */
#include "media_type.h"

#include <utility>

namespace quorvel {

namespace {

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

}

std::string_view mediaTypeForExtension(std::string_view path)
{
    // Only the last dot counts, so "app.min.js" gives "js". Without a dot the whole path is
    // compared. The match is case-sensitive: "JS" is not found.
    auto const dot = path.rfind('.');
    auto const extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
    for (auto const& [known, mediaType] : kExtensionMediaTypes) {
        if (known == extension)
            return mediaType;
    }
    // Unknown extensions, and paths such as "/about", are taken for HTML.
    return "text/html";
}

std::string assetMediaType(std::string_view path, std::span<std::uint8_t const> bytes)
{
    // SVG is XML text; a signature table would call it plain text or XML, never an image.
    if (!path.ends_with(".svg")) {
        // An empty result means no verdict, not an error, and leaves the choice to the extension.
        if (auto sniffed = sniffMediaType(bytes))
            return std::move(*sniffed);
    }
    return std::string(mediaTypeForExtension(path));
}

}
