#include "media_type.h"

#include <gio/gio.h>

#include <memory>

namespace quorvel {

namespace {

struct GFree {
    void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, GFree>;

}

std::optional<std::string> sniffMediaType(std::span<std::uint8_t const> bytes)
{
    if (bytes.empty())
        return std::nullopt;
    gboolean uncertain = FALSE;
    GText contentType(g_content_type_guess(nullptr, bytes.data(), bytes.size(), &uncertain));
    if (!contentType || uncertain)
        return std::nullopt;
    GText mediaType(g_content_type_get_mime_type(contentType.get()));
    if (!mediaType)
        return std::nullopt;
    if (std::string_view(mediaType.get()) == "text/html")
        return "text/html";
    // GIO also guesses among kinds of text from their first words ("//" reads as C source, "#!"
    // as a shell script). Those guesses are not signatures: text other than HTML is typed by
    // its extension, so that a script is served as JavaScript whatever its first line says.
    if (g_content_type_is_a(contentType.get(), "text/plain"))
        return std::nullopt;
    return std::string(mediaType.get());
}

}
