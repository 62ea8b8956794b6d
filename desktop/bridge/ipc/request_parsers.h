#pragma once

#include "bridge/ipc/invoke.h"
#include "core/error.h"

#include <string_view>

namespace quorvel::bridge {

// What the headers of a "POST ipc://localhost/<command>" say: the whole invocation but its body.
struct SchemeRequestHead {
    InvokeRequest request;
    std::string contentType;
};

// Reads an invocation sent as "POST ipc://localhost/<command>". The first failing step's message
// is the error (the page receives it as plain text).
Result<InvokeRequest> parseSchemeRequest(std::string_view uri, HeaderList const& headers, Bytes const& body);

// The same in two halves, so that the invoke key can be checked before the body is looked at:
// everything the command name and the headers decide (a content type that carries no body it
// can read included), then the body as the head's content type says.
Result<SchemeRequestHead> parseSchemeRequestHead(std::string_view uri, HeaderList const& headers);
Result<InvokeRequest> parseSchemeRequestBody(SchemeRequestHead head, Bytes const& body);

// Reads an invocation posted to the "ipc" script message handler as JSON text, from the page at
// `pageUrl`. The error is the reader's message; such a message is never answered.
Result<InvokeRequest> parseFallbackMessage(std::string_view message, std::optional<Url> const& pageUrl);

}
