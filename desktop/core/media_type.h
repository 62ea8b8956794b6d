#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

// The media type of an asset served for the request path `path`: an ".svg" path by its extension;
// otherwise by the bytes' signature, falling back to the extension when the bytes look like plain
// text or match no signature.
std::string assetMediaType(std::string_view path, std::span<std::uint8_t const> bytes);
// The same, given what sniffMediaType found in the bytes (empty for nothing).
std::string assetMediaType(std::string_view path, std::string_view sniffed);

// The media type for the text after the last "." of `path` (all of `path` without a "."); unknown
// extensions give "text/html".
std::string_view mediaTypeForExtension(std::string_view path);

// The media type that the bytes' signature names: "text/html" for a document that starts with an
// HTML tag, the type of a known binary signature (images, audio, video, fonts, archives, PDF),
// and nothing for other text and for bytes that match no signature.
std::optional<std::string> sniffMediaType(std::span<std::uint8_t const> bytes);

}
