/*
 * Compares the table of packed web files with the files on disk, and runs the packer on a small
 * folder to see what it records of each file. The expected values come from independent code: GLib
 * for the script hash, libpng for the icon's pixels and Brotli's own encoder for the decoder's
 * input. Tables are looked up by a file's path below the web folder with a slash in front.
 */
#include "app/application_context.h"
#include "core/asset_table.h"
#include "core/brotli_decoder.h"
#include "core/media_type.h"
#include "core/text_encoding.h"

#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened reads as no bytes, so it shows up as a mismatch in the comparison
// and not as an exception.
Bytes readFile(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Base64 is taken of the 32 raw digest bytes, not of their hex text, because a content security
// policy hash source has that form.
std::string sha256Base64(Bytes const& bytes)
{
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, bytes.data(), gssize(bytes.size()));
    std::uint8_t digest[32];
    // Goes in as the room in the buffer and comes back as the number of bytes written.
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* encoded = g_base64_encode(digest, length);
    std::string text = encoded;
    g_free(encoded);
    return text;
}

TEST(BuiltInAssetsTest, HoldEveryWebFileKeyedByItsPath)
{
    fs::path const root = QUORVEL_WEB_ASSET_DIR;
    std::set<std::string> files;
    for (auto const& entry : fs::recursive_directory_iterator(root)) {
        // Folders are skipped. The relative path has no slash in front, so assets/shell.svg is
        // stored as /assets/shell.svg to compare with the table's keys.
        if (entry.is_regular_file())
            files.insert("/" + entry.path().lexically_relative(root).generic_string());
    }
    // Written out by hand, so a web file added or removed needs a change here too.
    std::set<std::string> const expected { "/index.html", "/main.js", "/styles.css", "/assets/shell.svg", "/assets/javascript.svg" };
    EXPECT_EQ(files, expected);

    auto const table = builtInAssetTable();
    std::set<std::string> keys;
    for (auto const& entry : table.entries) {
        keys.insert(std::string(entry.key));
        auto const served = table.get(entry.key);
        ASSERT_TRUE(served) << entry.key;
        // The leading slash is cut off because joining an absolute path to root would drop root.
        EXPECT_EQ(*served, readFile(root / entry.key.substr(1))) << entry.key;
        EXPECT_EQ(entry.size, served->size()) << entry.key;
        EXPECT_LT(entry.compressed.size(), served->size()) << entry.key;
        ASSERT_TRUE(entry.facts) << entry.key;
        EXPECT_EQ(entry.facts->validUtf8, isValidUtf8(*served)) << entry.key;
        // An unrecognised type is recorded as an empty string, so a missing result is turned into
        // one here.
        EXPECT_EQ(entry.facts->sniffedMediaType, sniffMediaType(*served).value_or("")) << entry.key;
    }
    EXPECT_EQ(keys, files);
    EXPECT_FALSE(table.get("/missing.html"));
    EXPECT_FALSE(table.get("index.html"));
}

// The packer run on a folder of its own: what it records of each file's bytes, line by line of
// the table it writes.
TEST(BuiltInAssetsTest, ThePackerRecordsWhatRequestsWouldFindInTheBytes)
{
    fs::path const root = fs::path(testing::TempDir()) / "quorvel-packer-test";
    // A run that stopped at a failed assertion leaves its folder behind.
    fs::remove_all(root);
    fs::create_directories(root / "web");
    auto const write = [&](std::string const& name, std::string const& content) {
        // The temporary stream closes at the end of the statement, so the content is written out
        // before the packer starts.
        std::ofstream(root / "web" / name, std::ios::binary) << content;
    };
    write("index.html", "<!DOCTYPE html><p>Hello</p>");
    write("latin1.html", "<p>caf\xe9</p>");
    // The length is passed because the text holds zero bytes: eight bytes of PNG signature and two
    // more.
    write("image.bin", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    write("notes.txt", "plain words");

    fs::path const output = root / "table.cpp";
    std::string const command = std::string(QUORVEL_ASSET_PACKER) + " " + (root / "web").string() + " " + QUORVEL_WINDOW_ICON + " " + output.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(output);
    std::string const table(std::istreambuf_iterator<char>(in), {});

    struct Case {
        char const* key;
        char const* facts;
    } const cases[] = {
        { "/index.html", "AssetFacts { true, \"text/html\" }" },
        { "/latin1.html", "AssetFacts { false, \"text/html\" }" },
        { "/image.bin", "AssetFacts { false, \"image/png\" }" },
        { "/notes.txt", "AssetFacts { true, \"\" }" },
    };
    for (auto const& c : cases) {
        // The key's closing quote is part of the search, so a longer key that starts the same
        // cannot match.
        auto const line = table.find(std::string("{ \"") + c.key + "\", ");
        ASSERT_NE(line, std::string::npos) << c.key;
        auto const end = table.find('\n', line);
        // The facts are the last field of an entry, so its line must end with them and the closing
        // brace and comma.
        EXPECT_TRUE(table.substr(line, end - line).ends_with(std::string(c.facts) + " },")) << table.substr(line, end - line);
    }
    fs::remove_all(root);
}

TEST(BuiltInAssetsTest, TheGlobalScriptHashIsTheHashOfTheServedScript)
{
    auto const table = builtInAssetTable();
    auto const script = table.get("/main.js");
    ASSERT_TRUE(script);
    ASSERT_EQ(table.globalHashes.size(), 1u);
    EXPECT_EQ(table.globalHashes[0].kind, CspHashKind::Script);
    EXPECT_EQ(table.globalHashes[0].source, "'sha256-" + sha256Base64(*script) + "'");

    EXPECT_TRUE(table.pageHashes.empty());
    auto const pageHashes = table.hashesFor("/index.html");
    ASSERT_EQ(pageHashes.size(), 1u);
    EXPECT_EQ(pageHashes[0].source, table.globalHashes[0].source);
}

TEST(BuiltInAssetsTest, TheDefaultWindowIconIsTheOpaque32PixelIcon)
{
    auto const icon = builtInAssetTable().defaultWindowIcon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // Alpha is the fourth of a pixel's four bytes, so offsets 3, 7, 11 and so on are read, and
    // offset 7 is reported as pixel 1.
    for (std::size_t alpha = 3; alpha < icon.rgba.size(); alpha += 4)
        ASSERT_EQ(icon.rgba[alpha], 255) << "pixel " << alpha / 4;

    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, QUORVEL_WINDOW_ICON));
    // Set after the header is read, which fills in a format of its own, and before the buffer size
    // is worked out, which depends on it.
    image.format = PNG_FORMAT_RGBA;
    Bytes decoded(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr));
    EXPECT_TRUE(std::ranges::equal(icon.rgba, decoded));
    // Not one flat colour: the drawing survived.
    EXPECT_GT(std::set<std::uint32_t>(reinterpret_cast<std::uint32_t const*>(decoded.data()),
                  reinterpret_cast<std::uint32_t const*>(decoded.data() + decoded.size())).size(), 50u);

    auto const context = createApplicationContext(builtInAssetTable(), "https://chat.quorvel.app/");
    ASSERT_TRUE(context);
    ASSERT_TRUE(context->defaultWindowIcon);
    EXPECT_EQ(context->defaultWindowIcon->width, 32u);
    EXPECT_EQ(context->defaultWindowIcon->height, 32u);
    EXPECT_TRUE(std::ranges::equal(context->defaultWindowIcon->rgba, icon.rgba));
    EXPECT_FALSE(context->appIcon);
}

TEST(BrotliDecoderTest, RefusesCorruptAndTruncatedStreams)
{
    auto const table = builtInAssetTable();
    auto const& entry = table.entries.front();
    Bytes const whole(entry.compressed.begin(), entry.compressed.end());
    // The undamaged stream has to decode, or the refusals below would prove nothing.
    ASSERT_TRUE(brotliDecompress(whole));

    Bytes const truncated(whole.begin(), whole.end() - 3);
    Bytes flipped = whole;
    // 0x5a has four bits set, so the middle byte is sure to change.
    flipped[flipped.size() / 2] ^= 0x5a;
    Bytes const garbage { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff };
    for (auto const& input : { truncated, garbage, Bytes {} })
        EXPECT_FALSE(brotliDecompress(input)) << input.size();
    // A flipped bit either breaks the stream or changes the output; it never yields the original.
    auto const changed = brotliDecompress(flipped);
    EXPECT_TRUE(!changed || *changed != *brotliDecompress(whole));
}

TEST(BrotliDecoderTest, AnyExpectedSizeGivesTheSameBytes)
{
    // Longer than the decoder's first buffer, and not all of one byte, so that it is really
    // compressed and decoded in several steps.
    Bytes original;
    // The product wraps at 32 bits and the shift keeps its top three bits. For i = 7 these are 2,
    // and 2 ^ (7 / 7) gives 3.
    for (std::uint32_t i = 0; original.size() < 100'000; ++i)
        original.push_back(static_cast<std::uint8_t>((i * 2654435761u) >> 29 ^ (i / 7)));
    Bytes compressed(BrotliEncoderMaxCompressedSize(original.size()));
    std::size_t compressedSize = compressed.size();
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, original.size(), original.data(), &compressedSize, compressed.data()));
    compressed.resize(compressedSize);
    Bytes const truncated(compressed.begin(), compressed.end() - 3);

    // 0 is "unknown"; the others are short, exact and long.
    for (std::size_t const expected : { std::size_t(0), std::size_t(1), std::size_t(4096), original.size() - 1, original.size(), original.size() + 1, 4 * original.size() }) {
        auto const decoded = brotliDecompress(compressed, expected);
        ASSERT_TRUE(decoded) << expected << ": " << decoded.error().message;
        EXPECT_TRUE(*decoded == original) << expected;
        EXPECT_FALSE(brotliDecompress(truncated, expected)) << expected;
    }
}

}
}
