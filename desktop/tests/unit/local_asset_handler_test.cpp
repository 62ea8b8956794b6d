/*
 * Checks how LocalAssetHandler answers scheme requests from a table of Brotli-compressed files:
 * which entry a URI leads to, which status, headers and bytes come back, and what happens when an
 * entry is missing or does not decompress. Most tests set up a handler over the built-in table or
 * a small table of their own, send a GET through it and compare the response. The arrays behind a
 * hand-made table are locals declared before the handler, so they outlive it. The last tests cover
 * the origin derived from a window's address and the registration of the handler for its scheme.
 */
#include "shell/local_asset_handler.h"

#include "core/local_asset_scheme.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <random>

namespace quorvel::shell {
namespace {

using namespace std::literals;

using Bytes = std::vector<std::uint8_t>;

constexpr char kChatOrigin[] = "https://chat.quorvel.app";

// Copies by range and not as a C string, so NUL bytes in a body survive into the comparison.
std::string text(Bytes const& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The content a response must carry for this key. A missing key is reported but does not stop the
// test, which goes on with empty bytes.
Bytes builtIn(std::string_view key)
{
    auto bytes = builtInAssetTable().get(key);
    EXPECT_TRUE(bytes) << key;
    return bytes.value_or(Bytes {});
}

// Compresses test content the way table entries are stored. It takes a string_view so that content
// with NUL bytes, written as an sv literal, is compressed in full.
Bytes brotli(std::string_view content)
{
    Bytes output(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    // Passed in as the room available and changed by the encoder to the number of bytes written,
    // which is why the buffer is cut to it afterwards.
    std::size_t size = output.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
        reinterpret_cast<std::uint8_t const*>(content.data()), &size, output.data()));
    output.resize(size);
    return output;
}

SchemeResponse get(LocalAssetHandler const& handler, std::string uri)
{
    return handler.answer(SchemeRequest { .method = "GET", .uri = std::move(uri), .headers = {}, .body = {} });
}

// The default SecuritySection has no policy and no extra headers, so pages come back unchanged and
// with just the two headers the handler adds itself.
LocalAssetHandler builtInHandler()
{
    return LocalAssetHandler(builtInAssetTable(), SecuritySection {}, kChatOrigin);
}

// An unknown path is answered with the starter page and status 200, not with an error. Query and
// fragment are cut off at whichever comes first, slashes around the path are dropped, and "index"
// finds "/index.html". Dot segments are not resolved: "assets/../main.js" is looked up as it
// stands, finds nothing and gets the starter page.
TEST(LocalAssetHandlerTest, AnswersRequestsWithTheResolvedAsset)
{
    // servedKey names the entry whose bytes must come back, which for a fallback differs from the
    // path in the URI.
    struct Case {
        char const* uri;
        char const* servedKey;
        char const* mediaType;
    } const cases[] = {
        { "quorvel://localhost", "/index.html", "text/html" },
        { "quorvel://localhost/", "/index.html", "text/html" },
        { "quorvel://localhost/?page=2#top", "/index.html", "text/html" },
        { "quorvel://localhost/index.html", "/index.html", "text/html" },
        { "quorvel://localhost/main.js?v=2#x", "/main.js", "text/javascript" },
        { "quorvel://localhost/main.js#x?v=2", "/main.js", "text/javascript" },
        { "quorvel://localhost/styles.css", "/styles.css", "text/css" },
        { "quorvel://localhost/styles.css/", "/styles.css", "text/css" },
        { "quorvel://localhost//styles.css", "/styles.css", "text/css" },
        { "quorvel://localhost/index", "/index.html", "text/html" },
        { "quorvel://localhost/nothing/here.png", "/index.html", "text/html" },
        { "quorvel://localhost/assets", "/index.html", "text/html" },
        { "quorvel://localhost/assets/javascript.svg", "/assets/javascript.svg", "image/svg+xml" },
        { "quorvel://localhost/assets/shell.svg", "/assets/shell.svg", "image/svg+xml" },
        // A fallback is typed by the requested path: ".svg" skips sniffing even for the page.
        { "quorvel://localhost/missing.svg", "/index.html", "image/svg+xml" },
        // Another host or scheme is not a request into the assets: it gets the starter page.
        { "quorvel://elsewhere/main.js", "/index.html", "text/html" },
        { "https://localhost/main.js", "/index.html", "text/html" },
        { "quorvel://localhost:8080/main.js", "/index.html", "text/html" },
        { "QUORVEL://LOCALHOST/main.js", "/index.html", "text/html" },
        // Percent-encoding is decoded before the lookup; invalid UTF-8 and NUL find nothing.
        { "quorvel://localhost/%6Dain.js", "/main.js", "text/javascript" },
        { "quorvel://localhost/assets%2Fjavascript.svg", "/assets/javascript.svg", "image/svg+xml" },
        { "quorvel://localhost/%2Fmain.js", "/main.js", "text/javascript" },
        { "quorvel://localhost/ma%FFin.js", "/index.html", "text/html" },
        { "quorvel://localhost/main.js%00", "/index.html", "text/html" },
        { "quorvel://localhost/main.js%00.png", "/index.html", "text/html" },
        { "quorvel://localhost/%zz%4", "/index.html", "text/html" },
        { "quorvel://localhost/../main.js", "/index.html", "text/html" },
        { "quorvel://localhost/assets/../main.js", "/index.html", "text/html" },
        { "quorvel://localhost/%2e%2e/%2e%2e/etc/passwd", "/index.html", "text/html" },
        { "", "/index.html", "text/html" },
    };
    auto const handler = builtInHandler();
    for (auto const& c : cases) {
        auto const response = get(handler, c.uri);
        EXPECT_EQ(response.status, 200) << c.uri;
        // The list is compared in order, so the origin header has to come before the content type.
        HeaderList const expected { { "Access-Control-Allow-Origin", kChatOrigin }, { "Content-Type", c.mediaType } };
        EXPECT_EQ(sentHeaders(response), expected) << c.uri;
        EXPECT_EQ(response.body, builtIn(c.servedKey)) << c.uri;
    }
}

TEST(LocalAssetHandlerTest, BadPathsGetAnAssetOrTheNotFoundAnswer)
{
    // Random bytes, percent garbage and very long paths, against the built-in table (every answer
    // is the starter page or a real file) and against a table without a starter page (every
    // answer is a file or the 500 text).
    AssetEntry const withoutStarterPage[] = { { "/main.js", builtInAssetTable().entries[3].compressed } };
    // The entry above is picked by its position in the table. This ties the position to the
    // expected key, so a reordered table stops the test here instead of checking another file.
    ASSERT_EQ(builtInAssetTable().entries[3].key, "/main.js");
    // Starts from a copy, so the second handler differs from the first only in its entries.
    AssetTable sparse = builtInAssetTable();
    sparse.entries = withoutStarterPage;
    LocalAssetHandler const handlers[] = { builtInHandler(), LocalAssetHandler(sparse, SecuritySection {}, "null") };

    // Everything a 200 answer may contain. A random path can happen to hit a real file, so a body
    // only has to equal one of these.
    std::vector<Bytes> bodies;
    for (auto const& entry : builtInAssetTable().entries)
        bodies.push_back(builtIn(entry.key));

    // The fixed seed gives the same paths on every run, so a failure can be repeated.
    std::mt19937 random(20240611);
    // The s suffix keeps the whole literal; as a C string it would end at the NUL and lose the
    // characters behind it.
    std::string const alphabet = "%/.?#\0aZ\xff\xc3\x80 "s;
    for (int round = 0; round < 3000; ++round) {
        std::string path;
        // Rounds 0, 100, 200 and so on up to 2900 use a path of 200000 characters, the others one
        // of 0 to 39.
        std::size_t const length = round % 100 == 0 ? 200000 : random() % 40;
        // Odd rounds draw from all 256 byte values. Even rounds, which include the very long
        // paths, draw from the alphabet, where separators, percent signs and broken UTF-8 turn up
        // far more often.
        for (std::size_t i = 0; i < length; ++i)
            path += round % 2 ? char(random() % 256) : alphabet[random() % alphabet.size()];
        for (auto const& handler : handlers) {
            auto const response = get(handler, std::string("quorvel://localhost/") + path);
            if (response.status == 200) {
                EXPECT_NE(std::ranges::find(bodies, response.body), bodies.end());
            } else {
                ASSERT_EQ(response.status, 500);
                EXPECT_TRUE(text(response.body).starts_with("asset not found: "));
                // Only the handler without a starter page may answer 500. The check compares
                // addresses, so the loop has to take the handlers by reference.
                EXPECT_EQ(&handler, &handlers[1]);
            }
        }
    }
}

TEST(LocalAssetHandlerTest, MissingAndCorruptEntriesFallBackOrFail)
{
    Bytes const main = brotli("console.log('main');\n");
    Bytes const page = brotli("<!doctype html><html><body>page</body></html>");
    // The first half of a valid stream, so decoding starts well and then runs out of input.
    Bytes const truncated(main.begin(), main.begin() + long(main.size() / 2));
    Bytes const garbage { 0x1b, 0xff, 0xff, 0xff, 0x00, 0x01 };

    // Each case lists its own table. In the 500 cases the body shows how the path was cleaned:
    // slashes at both ends are gone, an empty path has become "index.html", and "index" stays as
    // asked although other names are tried for it. In "%C3%A9t%E9" the first two bytes form a
    // valid character and stay, while the lone E9 becomes the replacement character EF BF BD.
    struct Case {
        std::vector<std::pair<std::string, Bytes>> entries;
        char const* uri;
        int status;
        std::string body;
    } const cases[] = {
        // A stored entry that does not decompress counts as missing, so the fallbacks apply.
        { { { "/index.html", page }, { "/main.js", truncated } }, "quorvel://localhost/main.js", 200, "<!doctype html><html><body>page</body></html>" },
        { { { "/index.html", page }, { "/main.js", garbage } }, "quorvel://localhost/main.js", 200, "<!doctype html><html><body>page</body></html>" },
        { { { "/index.html", page }, { "/docs/index.html", garbage }, { "/docs.html", main } }, "quorvel://localhost/docs", 200, "console.log('main');\n" },
        { { { "/index.html", garbage }, { "/main.js", main } }, "quorvel://localhost/main.js", 200, "console.log('main');\n" },
        // Without a usable starter page the answer names the path as looked up.
        { { { "/index.html", garbage }, { "/main.js", main } }, "quorvel://localhost/nothing/here.png/", 500, "asset not found: nothing/here.png" },
        { { { "/main.js", main } }, "quorvel://localhost/", 500, "asset not found: index.html" },
        { { { "/main.js", main } }, "quorvel://localhost/%C3%A9t%E9", 500, "asset not found: \xc3\xa9t\xef\xbf\xbd" },
        { {}, "quorvel://localhost/index", 500, "asset not found: index" },
    };
    for (auto const& c : cases) {
        std::vector<AssetEntry> entries;
        // Bound by reference, so the entries are made from the case's own strings and bytes, which
        // outlive the handler.
        for (auto const& [key, bytes] : c.entries)
            entries.push_back(AssetEntry { key, bytes });
        LocalAssetHandler const handler(AssetTable { .entries = entries }, SecuritySection {}, "quorvel://localhost");
        auto const response = get(handler, c.uri);
        EXPECT_EQ(response.status, c.status) << c.uri;
        EXPECT_EQ(text(response.body), c.body) << c.uri;
        // The error answer is plain text and still carries the window's origin, with the two
        // headers in the opposite order to an asset answer.
        if (c.status == 500) {
            HeaderList const expected { { "Content-Type", "text/plain" }, { "Access-Control-Allow-Origin", "quorvel://localhost" } };
            EXPECT_EQ(sentHeaders(response), expected) << c.uri;
        }
    }
}

TEST(LocalAssetHandlerTest, HtmlIsServedAsValidUtf8AndOtherFilesUnchanged)
{
    // Holds a lone E9, which is not valid UTF-8, next to the valid pair C3 A9 and a NUL. Only the
    // E9 may change, to EF BF BD; the other bytes must come through as they are.
    Bytes const page = brotli("<!doctype html><p>caf\xe9 \xc3\xa9\0x</p>"sv);
    // Just as invalid as UTF-8, but not a page, so it must come back byte for byte.
    Bytes const binary = brotli("\x89PNG\r\n\x1a\n\xff\xfe\0\x01"sv);
    AssetEntry const entries[] = { { "/index.html", page }, { "/image.bin", binary } };
    LocalAssetHandler const handler(AssetTable { .entries = entries }, SecuritySection {}, "null");

    auto const html = get(handler, "quorvel://localhost/");
    EXPECT_EQ(text(html.body), "<!doctype html><p>caf\xef\xbf\xbd \xc3\xa9\0x</p>"s);

    auto const image = get(handler, "quorvel://localhost/image.bin");
    EXPECT_EQ(text(image.body), "\x89PNG\r\n\x1a\n\xff\xfe\0\x01"s);
    // The signature wins over the extension.
    EXPECT_EQ(sentHeaders(image)[1], (std::pair<std::string, std::string>("Content-Type", "image/png")));
}

// What the build recorded of the bytes stands in for looking at them while they are served as
// stored, and not once a page's bytes were changed on the way out.
TEST(LocalAssetHandlerTest, RecordedFactsHoldOnlyForBytesServedAsStored)
{
    // Starts with a JPEG signature whose bytes are not valid UTF-8. Served as a page they are
    // replaced and the signature is gone; served as any other file they stay and the recorded type
    // holds.
    Bytes const jpegStart = brotli("\xff\xd8\xff<p>x</p>"sv);
    // Bytes with no signature of their own, so a type other than the extension's can only come
    // from the record. The name hides the text() helper for the rest of this test.
    Bytes const text = brotli("plain"sv);
    AssetFacts const jpeg { .validUtf8 = false, .sniffedMediaType = "image/jpeg" };
    struct Case {
        char const* name;
        AssetEntry entry;
        std::optional<std::string> policy;
        char const* mediaType;
    } const cases[] = {
        // Invalid UTF-8 in a page is replaced, after which no signature matches.
        { "page repaired", { "/index.html", jpegStart, 0, jpeg }, std::nullopt, "text/html" },
        { "page under a policy", { "/index.html", jpegStart, 0, jpeg }, std::string("default-src 'self'"), "text/html" },
        { "other file as stored", { "/photo.bin", jpegStart, 0, jpeg }, std::nullopt, "image/jpeg" },
        // The record is believed: bytes the build found nothing in are served by their extension.
        { "recorded as text", { "/notes.css", text, 0, AssetFacts { .validUtf8 = true, .sniffedMediaType = "" } }, std::nullopt, "text/css" },
        { "recorded type", { "/notes.css", text, 0, AssetFacts { .validUtf8 = true, .sniffedMediaType = "font/woff" } }, std::nullopt, "font/woff" },
    };
    for (auto const& c : cases) {
        Bytes const page = brotli("<!doctype html>"sv);
        AssetEntry const entries[] = { c.entry, { "/fallback.html", page } };
        SecuritySection security;
        // Left unset in the cases with nullopt, which serves the page without a policy.
        security.contentSecurityPolicy = c.policy;
        LocalAssetHandler const handler(AssetTable { .entries = entries }, security, "null", [] { return std::uint64_t(1); });
        auto const response = get(handler, "quorvel://localhost" + std::string(c.entry.key));
        EXPECT_EQ(response.status, 200) << c.name;
        EXPECT_EQ(findHeader(response, "Content-Type"), c.mediaType) << c.name;
    }
}

// With a policy set, the placeholders in a page are replaced by fresh nonces, and the same nonces
// must appear in the policy header, or the browser would refuse the page's own scripts and styles.
TEST(LocalAssetHandlerTest, PagesUnderAPolicyGetNoncesHashesAndTheHeader)
{
    Bytes const page = brotli(R"(<script nonce="__QUORVEL_SCRIPT_NONCE__">1</script><style nonce="__QUORVEL_STYLE_NONCE__"></style>)");
    // The placeholder is the whole file, so any rewriting of a script would show in its body.
    Bytes const script = brotli("__QUORVEL_SCRIPT_NONCE__");
    // The single quotes belong to the value and go into the policy as they are.
    CspHash const hashes[] = { { CspHashKind::Script, "'sha256-abc='" } };
    PageCspHashes const pageHashes[] = { { "/index.html", {} } };
    AssetEntry const entries[] = { { "/index.html", page }, { "/main.js", script } };
    AssetTable const table { .entries = entries, .globalHashes = hashes, .pageHashes = pageHashes };

    SecuritySection security;
    security.contentSecurityPolicy = std::string("default-src 'self'");
    security.responseHeaders = std::map<std::string, std::string> { { "X-Frame-Options", "DENY" } };
    // Counts up with each nonce requested, so the expected text shows that one is drawn for
    // scripts first, 1000, and then one for styles, 1001. The handler's callback refers to this
    // variable, which therefore has to outlive the handler.
    std::uint64_t next = 1000;
    LocalAssetHandler const handler(table, security, kChatOrigin, [&] { return next++; });

    auto const html = get(handler, "quorvel://localhost/index.html");
    EXPECT_EQ(text(html.body), R"(<script nonce="1000">1</script><style nonce="1001"></style>)");
    // The configured header comes first and the policy last. The policy given has only
    // default-src, so script-src and style-src are added, each with 'self' and its nonce; the
    // global script hash goes into script-src alone.
    HeaderList const expected {
        { "X-Frame-Options", "DENY" },
        { "Access-Control-Allow-Origin", kChatOrigin },
        { "Content-Type", "text/html" },
        { "Content-Security-Policy", "default-src 'self'; script-src 'self' 'nonce-1000' 'sha256-abc='; style-src 'self' 'nonce-1001'" },
    };
    EXPECT_EQ(sentHeaders(html), expected);

    // Only HTML pages are rewritten and get a policy.
    auto const js = get(handler, "quorvel://localhost/main.js");
    EXPECT_EQ(text(js.body), "__QUORVEL_SCRIPT_NONCE__");
    EXPECT_FALSE(findHeader(js, "Content-Security-Policy"));
    // The configured headers and the origin go out with every kind of file, unlike the policy.
    EXPECT_EQ(findHeader(js, "X-Frame-Options"), "DENY");
    EXPECT_EQ(findHeader(js, "Access-Control-Allow-Origin"), kChatOrigin);
}

// An origin is the scheme, the host and any port written in the address, without path or query.
// Addresses with data: or file: have none and give "null". An AppPath gives the asset scheme's own
// origin, whatever the path contains.
TEST(LocalAssetHandlerTest, WindowOriginComesFromTheWindowsAddress)
{
    struct Case {
        WindowUrl url;
        char const* origin;
    };
    // Each address passed here must parse, since the result is dereferenced at once.
    auto external = [](char const* text) { return WindowUrl { ExternalUrl { *Url::parse(text) } }; };
    Case const cases[] = {
        { external("https://chat.quorvel.app/"), "https://chat.quorvel.app" },
        { external("https://chat.quorvel.app:8443/rooms?x=1"), "https://chat.quorvel.app:8443" },
        { external("http://127.0.0.1:47623/"), "http://127.0.0.1:47623" },
        { external("quorvel://localhost/index.html"), "quorvel://localhost" },
        { external("data:text/html,<p>hi</p>"), "null" },
        { external("file:///home/user/page.html"), "null" },
        { WindowUrl { AppPath { "index.html" } }, "quorvel://localhost" },
        { WindowUrl { AppPath { "docs/start.html?x#y" } }, "quorvel://localhost" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(windowOrigin(c.url), c.origin);
}

TEST(LocalAssetHandlerTest, RegistersTheSchemeOnceAndAnswersThroughTheResponder)
{
    std::vector<SchemeRegistration> schemes;
    // Another scheme is already in the list, to show that it stays and that the asset scheme is
    // appended behind it.
    schemes.push_back({ "ipc", [](SchemeRequest, SchemeResponder) {} });
    addLocalAssetScheme(schemes, builtInHandler());
    // Has to be an ASSERT, because the lines below index the second element.
    ASSERT_EQ(schemes.size(), 2u);
    EXPECT_EQ(schemes[1].scheme, kLocalAssetScheme);

    std::vector<SchemeResponse> answers;
    // The responder must have been called by the time the handler returns, as the answer is
    // checked straight afterwards.
    schemes[1].handler(SchemeRequest { .method = "GET", .uri = "quorvel://localhost/main.js", .headers = {}, .body = {} },
        [&](SchemeResponse response) { answers.push_back(std::move(response)); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].body, builtIn("/main.js"));

    // A handler already registered for the scheme is kept.
    addLocalAssetScheme(schemes, LocalAssetHandler(AssetTable {}, SecuritySection {}, "null"));
    ASSERT_EQ(schemes.size(), 2u);
    // Drops the first answer, so the count of one below proves that the second request was
    // answered exactly once.
    answers.clear();
    schemes[1].handler(SchemeRequest { .method = "GET", .uri = "quorvel://localhost/main.js", .headers = {}, .body = {} },
        [&](SchemeResponse response) { answers.push_back(std::move(response)); });
    ASSERT_EQ(answers.size(), 1u);
    // Tells the two handlers apart: the one offered second has an empty table and would have
    // answered 500.
    EXPECT_EQ(answers[0].status, 200);
}

}
}
