/*
 * Turns a request on the scheme transport into an InvokeRequest, or into the text of the first
 * check that failed. The head half takes the command from the URI path and everything else from
 * the headers, and the body half then reads the bytes as the content type kept in the head says.
 * parseSchemeRequest() simply chains the two. The invoke key is only extracted here, not compared,
 * so a caller that wants to check it before paying for the body calls the halves separately.
 */
#include "bridge/ipc/json_reader.h"
#include "bridge/ipc/request_parsers.h"
#include "core/reserved_names.h"
#include "bridge/ipc/text_checks.h"
#include "core/text_encoding.h"

namespace quorvel::bridge {

namespace {

constexpr char kOctetStream[] = "application/octet-stream";
constexpr char kJson[] = "application/json";

std::string_view pathOf(std::string_view uri)
{
    auto const scheme = uri.find("://");
    auto const authorityStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    auto const pathStart = uri.find('/', authorityStart);
    if (pathStart == std::string_view::npos)
        return {};
    auto path = uri.substr(pathStart);
    return path.substr(0, path.find_first_of("?#"));
}

std::string commandName(std::string_view uri)
{
    auto path = pathOf(uri);
    if (!path.empty())
        path.remove_prefix(1);
    // Decoding comes after the query and fragment are cut, so an escaped "%3F" stays part of the
    // name instead of ending it. The UTF-8 repair has to follow the decoding, because escapes can
    // produce arbitrary bytes.
    return toValidUtf8(percentDecode(path));
}

Result<std::string> contentType(HeaderList const& headers)
{
    auto const value = findHeader(headers, "Content-Type");
    // A missing or unreadable header means raw bytes, while a readable but malformed one is an
    // error.
    if (!value || !isVisibleHeaderText(*value))
        return std::string(kOctetStream);
    if (!isWellFormedMediaType(*value))
        return fail("unknown content type");
    return std::string(*value);
}

Result<std::string> invokeKey(HeaderList const& headers)
{
    std::string const name = kInvokeKeyHeader;
    auto const value = findHeader(headers, name);
    if (!value)
        return fail("missing " + name + " header");
    if (!isVisibleHeaderText(*value))
        return fail(name + " header value must be a string");
    return std::string(*value);
}

// The page's address comes from the engine's "Origin" header, never from anything the page wrote:
// the engine sets it for every request and a page cannot override it, so the local or remote
// class dispatch derives from it (and the access check behind that) cannot be forged by a page.
Result<Url> origin(HeaderList const& headers)
{
    auto const value = findHeader(headers, "Origin");
    if (!value)
        return fail("missing Origin header");
    if (!isVisibleHeaderText(*value))
        return fail("Origin header value must be a string");
    auto url = Url::parse(*value);
    if (!url)
        return fail("Origin header is not a valid URL");
    return url;
}

Result<std::uint32_t> callbackId(HeaderList const& headers, std::string const& name)
{
    auto const value = findHeader(headers, name);
    if (!value)
        return fail("missing " + name + " header");
    if (!isVisibleHeaderText(*value))
        return fail(name + " header value must be a string");
    auto const id = parseUnsigned32(*value);
    if (!id)
        return fail(name + " header value must be a numeric string");
    return *id;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter: std::tolower is undefined for negative values, which a plain char
        // above 127 can be.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

enum class BodyKind { Bytes, Json };

// The part of reading the body that the content type alone decides.
Result<BodyKind> bodyKind(std::string const& type)
{
    if (equalsIgnoringCase(type, kOctetStream))
        return BodyKind::Bytes;
    // The whole value is compared, parameters included, so "application/json; charset=utf-8" does
    // not count as JSON here.
    if (type == kJson)
        return BodyKind::Json;
    return fail("content type " + type + " is not implemented");
}

Result<InvokeBody> body(BodyKind kind, Bytes const& bytes)
{
    switch (kind) {
    case BodyKind::Bytes:
        return InvokeBody(bytes);
    case BodyKind::Json:
        break;
    }
    // An empty JSON body stands for a call without arguments; the parser would reject it, since
    // empty text is not valid JSON.
    if (bytes.empty())
        return InvokeBody(nlohmann::json::object());
    auto parsed = parseJson(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
    if (!parsed)
        return std::unexpected(parsed.error());
    return InvokeBody(std::move(*parsed));
}

}

Result<SchemeRequestHead> parseSchemeRequestHead(std::string_view uri, HeaderList const& headers)
{
    // The order of the checks decides which error the page sees: a request lacking both the invoke
    // key and Origin is told about the key. Reading the command name cannot fail, so a URI without
    // a path passes through with an empty name.
    auto command = commandName(uri);
    auto type = contentType(headers);
    if (!type)
        return std::unexpected(type.error());
    auto key = invokeKey(headers);
    if (!key)
        return std::unexpected(key.error());
    auto url = origin(headers);
    if (!url)
        return std::unexpected(url.error());
    auto callback = callbackId(headers, kCallbackIdHeader);
    if (!callback)
        return std::unexpected(callback.error());
    auto error = callbackId(headers, kErrorIdHeader);
    if (!error)
        return std::unexpected(error.error());
    // Only the verdict is used here; it refuses an unreadable content type before the body is
    // touched. The body half works the kind out again from the stored type.
    if (auto kind = bodyKind(*type); !kind)
        return std::unexpected(kind.error());

    return SchemeRequestHead {
        .request = {
            .command = std::move(command),
            .callback = *callback,
            .error = *error,
            .url = std::move(*url),
            .body = {},
            .headers = headers,
            .invokeKey = std::move(*key),
        },
        .contentType = std::move(*type),
    };
}

Result<InvokeRequest> parseSchemeRequestBody(SchemeRequestHead head, Bytes const& requestBody)
{
    auto kind = bodyKind(head.contentType);
    if (!kind)
        return std::unexpected(kind.error());
    auto parsedBody = body(*kind, requestBody);
    if (!parsedBody)
        return std::unexpected(parsedBody.error());
    head.request.body = std::move(*parsedBody);
    // The explicit move is needed because a member of a parameter is not moved implicitly on
    // return, and the request carries the whole parsed body.
    return std::move(head.request);
}

Result<InvokeRequest> parseSchemeRequest(std::string_view uri, HeaderList const& headers, Bytes const& requestBody)
{
    auto head = parseSchemeRequestHead(uri, headers);
    if (!head)
        return std::unexpected(head.error());
    return parseSchemeRequestBody(std::move(*head), requestBody);
}

}
