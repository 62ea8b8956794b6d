/*
 * Builds PNG, bitmap and icon bytes in memory, feeds them to the image decoders, and compares
 * either the exact RGBA pixels or the exact error text. Small writers put little-endian fields
 * into a growing byte vector; the bitmap and icon builders stack on them, so a test can bend one
 * header field and leave the rest well formed. Most tests list their inputs in a table and pass
 * each result to one shared comparison. The last tests go through real files, in a scratch folder
 * and in the application's icon folder, to cover path, file type and size checks before decoding.
 */
#include "plugins/image/image_decoding.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::plugins::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, whatever the host's byte order, because the icon and bitmap headers are
// little-endian: 0x0102 is stored as 02 01.
void put16(Bytes& out, std::uint16_t value)
{
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

// The low half goes first, which keeps the whole value little-endian: 0x01020304 is stored as 04
// 03 02 01. Negative bitmap sizes arrive here already cast, as their two's complement bits.
void put32(Bytes& out, std::uint32_t value)
{
    put16(out, std::uint16_t(value));
    put16(out, std::uint16_t(value >> 16));
}

void append(Bytes& out, Bytes const& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// PNG data written by libpng from RGBA or grey pixels.
Bytes encodePng(std::uint32_t width, std::uint32_t height, Bytes const& pixels, std::uint32_t format = PNG_FORMAT_RGBA)
{
    // The value initialisation matters: libpng's simplified interface expects the unused fields of
    // this struct to be zero and the version to be set before any call.
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    png_alloc_size_t size = 0;
    // With no output buffer, libpng only reports in `size` how much memory the data needs. The
    // second call then writes into a buffer of that size. The row stride of 0 means tightly packed
    // rows, so `pixels` must hold width × height pixels of the given format.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
    // The second call sets `size` to the bytes it really wrote. Trimming to that keeps spare bytes
    // off the end, which matters to the tests that cut or corrupt data at a distance counted from
    // the end.
    out.resize(size);
    return out;
}

// A bitmap as icons hold it: a 40-byte header whose height counts colour and mask rows, the
// palette (blue, green, red, 0 per colour), the colour rows, then the mask rows.
struct Bitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bitCount = 32;
    Bytes palette;
    Bytes colourRows;
    Bytes maskRows;
    std::uint32_t compression = 0;
    std::uint32_t headerSize = 40;
    std::uint32_t coloursUsed = 0;

    // Writes the fields as they stand, without checking that they agree, so a test can claim a
    // size or depth that the rows don't match. The header is 40 bytes long whatever `headerSize`
    // says; that field changes the claim alone.
    Bytes bytes() const
    {
        Bytes out;
        put32(out, headerSize);
        put32(out, std::uint32_t(width));
        // The stored height covers the colour rows and the mask rows, so it is twice the picture's
        // height. A height of 1 is stored as 2, which is why some expected errors read "0x2" or
        // "2x-2". The product must fit a signed 32-bit integer, which limits `height` to
        // 0x3fffffff.
        put32(out, std::uint32_t(height * 2));
        put16(out, 1);
        put16(out, bitCount);
        put32(out, compression);
        // Image size, horizontal and vertical resolution.
        for (int field = 0; field < 3; ++field)
            put32(out, 0);
        put32(out, coloursUsed);
        put32(out, 0);
        append(out, palette);
        append(out, colourRows);
        append(out, maskRows);
        return out;
    }
};

// One image of an icon together with what the directory says about it. The directory's width,
// height and depth are independent of `data`, so the two can disagree. `offset` and `size` stay
// unset for a truthful entry; setting them makes the directory lie about where the image lies.
struct IcoEntry {
    Bytes data;
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    std::uint16_t bitCount = 32;
    std::optional<std::uint32_t> offset {};
    std::optional<std::uint32_t> size {};
};

// Lays out an icon as a 6-byte header, 16 bytes of directory per entry, then the image data in the
// same order. `count` replaces the number of images in the header without adding directory
// entries, which gives a directory shorter than it claims.
Bytes ico(std::vector<IcoEntry> const& entries, std::optional<std::uint16_t> count = {})
{
    Bytes out;
    put16(out, 0);
    put16(out, 1);
    put16(out, count.value_or(std::uint16_t(entries.size())));
    // The first image starts right behind the directory: at 22 for one entry, at 38 for two. The
    // running offset advances by the real data size even when an entry overrides its own fields,
    // so later entries still point at their data.
    std::uint32_t offset = std::uint32_t(6 + 16 * entries.size());
    for (auto const& entry : entries) {
        out.push_back(entry.width);
        out.push_back(entry.height);
        out.push_back(0);
        out.push_back(0);
        put16(out, 1);
        put16(out, entry.bitCount);
        put32(out, entry.size.value_or(std::uint32_t(entry.data.size())));
        put32(out, entry.offset.value_or(offset));
        offset += std::uint32_t(entry.data.size());
    }
    for (auto const& entry : entries)
        append(out, entry.data);
    return out;
}

// Put at the front of oversized buffers so that they look like PNG data and can be refused for
// their size alone.
std::array<std::uint8_t, 8> const kPngSignatureForTests { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

Bytes const kRed { 255, 0, 0, 255 };
Bytes const kGreen { 0, 255, 0, 255 };
Bytes const kBlue { 0, 0, 255, 255 };
Bytes const kWhite { 255, 255, 255, 255 };
Bytes const kBlack { 0, 0, 0, 255 };

Bytes pixels(std::initializer_list<Bytes> list)
{
    Bytes out;
    for (auto const& pixel : list)
        append(out, pixel);
    return out;
}

// Takes its argument by value, so the shared colour constants stay unchanged. The colour bytes are
// kept under alpha 0, and tests that expect such a pixel therefore also require the decoder to
// keep the hidden colour.
Bytes transparent(Bytes pixel)
{
    pixel[3] = 0;
    return pixel;
}

// Palette entries are blue, green, red, reserved.
Bytes const kPalette { 0, 0, 255, 0, /* red */ 0, 255, 0, 0, /* green */ 255, 0, 0, 0, /* blue */ 255, 255, 255, 0 /* white */ };

struct Decoded {
    std::uint32_t width;
    std::uint32_t height;
    Bytes rgba;
};

// `expected` holds either the decoded image or the full error message; which alternative is set
// decides whether the case must succeed or fail.
struct Case {
    char const* name;
    Bytes data;
    std::variant<Decoded, std::string> expected;
};

// The ASSERT macros return from this function only, so a failed case doesn't stop the caller's
// loop over the remaining ones. They also guard the lines below them: the error is read only after
// a failure is confirmed, and the pixels only after a success.
void check(Case const& c, Result<Pixels> const& result)
{
    if (auto const* message = std::get_if<std::string>(&c.expected)) {
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message, *message) << c.name;
        return;
    }
    auto const& expected = std::get<Decoded>(c.expected);
    ASSERT_TRUE(result) << c.name << ": " << result.error().message;
    EXPECT_EQ(result->width, expected.width) << c.name;
    EXPECT_EQ(result->height, expected.height) << c.name;
    EXPECT_EQ(result->rgba, expected.rgba) << c.name;
}

// The accepted maximum is 4096 × 4096 = 16777216 pixels, or 64 MiB of RGBA. The refused sizes
// above it come with no data, yet the limit is what must be reported, so it has to be tested
// before the byte count. The overflow rows catch a wrapped product: 65536 × 65537 is 65536 in 32
// bits, and 2^32 × 2^32 is 0 in 64 bits, both of which would pass the limit.
TEST(ImagePixels, ChecksSizesAgainstTheDataAndTheLimits)
{
    struct SizeCase {
        std::uint64_t width;
        std::uint64_t height;
        std::size_t bytes;
        char const* error;
    } const cases[] = {
        { 2, 2, 16, nullptr },
        { 1, 1, 4, nullptr },
        { 4096, 4096, std::size_t(64) << 20, nullptr },
        { 0, 2, 0, "image width and height must be at least 1, got 0x2" },
        { 2, 0, 0, "image width and height must be at least 1, got 2x0" },
        { 2, 2, 15, "RGBA data has 15 bytes, expected 16 for a 2x2 image" },
        { 2, 2, 17, "RGBA data has 17 bytes, expected 16 for a 2x2 image" },
        { 1, 4, 4, "RGBA data has 4 bytes, expected 16 for a 1x4 image" },
        { 4097, 4096, 0, "image of 4097x4096 pixels is larger than the limit of 16777216 pixels" },
        // The product of these overflows 32 bits, and of the next ones 64 bits.
        { 65536, 65537, 0, "image of 65536x65537 pixels is larger than the limit of 16777216 pixels" },
        { 1ull << 32, 1ull << 32, 0, "image of 4294967296x4294967296 pixels is larger than the limit of 16777216 pixels" },
        { ~0ull, ~0ull, 0, "image of 18446744073709551615x18446744073709551615 pixels is larger than the limit of 16777216 pixels" },
        { 16777217, 1, 0, "image of 16777217x1 pixels is larger than the limit of 16777216 pixels" },
    };
    for (auto const& c : cases) {
        Bytes rgba(c.bytes, 7);
        // Remembered before the move, because afterwards the buffer belongs to the result. An
        // equal address later proves that the same allocation was handed on.
        auto const* data = rgba.data();
        auto result = pixelsFromRgba(std::move(rgba), c.width, c.height);
        if (!c.error) {
            ASSERT_TRUE(result) << c.width << "x" << c.height << ": " << result.error().message;
            EXPECT_EQ(result->width, c.width);
            EXPECT_EQ(result->height, c.height);
            // Taken over, not copied.
            EXPECT_EQ(result->rgba.data(), data);
            EXPECT_EQ(result->rgba.size(), c.bytes);
        } else {
            ASSERT_FALSE(result) << c.error;
            EXPECT_EQ(result.error().message, c.error);
        }
    }
}

// The CRC-32 that PNG chunks use, worked out bit by bit over the half-open range from `begin` to
// `end`. `0 - (crc & 1)` is all ones when the lowest bit is set and 0 otherwise, so the polynomial
// is mixed in for set bits without a branch.
std::uint32_t crc32(Bytes const& data, std::size_t begin, std::size_t end)
{
    std::uint32_t crc = 0xffffffff;
    for (std::size_t at = begin; at < end; ++at) {
        crc ^= data[at];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// PNG data whose header claims `width` × `height`, with a correct checksum, so that only the
// size is wrong.
Bytes pngClaimingSize(std::uint32_t width, std::uint32_t height)
{
    auto png = encodePng(1, 1, kRed);
    // PNG stores its integers with the high byte first, the reverse of the icon helpers above,
    // hence the shift running from 24 down to 0.
    auto const write32 = [&](std::size_t at, std::uint32_t value) {
        for (int shift = 24, i = 0; shift >= 0; shift -= 8, ++i)
            png[at + i] = std::uint8_t(value >> shift);
    };
    // Signature (8), IHDR length (4) and type (4), then width, height, 5 more bytes and the CRC.
    write32(16, width);
    write32(20, height);
    // Must come after both sizes are written, since the checksum covers them. The range 12 to 29
    // is the chunk type (4 bytes) and its 13 data bytes; the length before it isn't part of a PNG
    // checksum. With a stale checksum the decoder would report a CRC error instead of the size.
    write32(29, crc32(png, 12, 29));
    return png;
}

TEST(ImageDecoding, DecodesPngAndRefusesBrokenOrOversizedData)
{
    auto const rgba = pixels({ kRed, transparent(kGreen), kBlue, kWhite, kBlack, { 10, 20, 30, 40 } });
    auto const png = encodePng(3, 2, rgba);
    auto corruptHeader = png;
    // Byte 17 lies in the width field, at 16 to 19, and the checksum is left as it was, so the
    // mismatch is what gets reported.
    corruptHeader[17] ^= 0xff;
    auto corruptData = png;
    // Counted from the end, the closing IEND chunk takes 12 bytes and the checksum of the pixel
    // chunk 4, so 20 bytes back is the first byte of the zlib stream's own trailing check value.
    // The pixels still inflate, and the damage shows only when that value is compared.
    corruptData[corruptData.size() - 20] ^= 0x55;

    Case const cases[] = {
        { "rgba", png, Decoded { 3, 2, rgba } },
        { "grey becomes rgba", encodePng(4, 1, { 0, 128, 255, 64 }, PNG_FORMAT_GRAY),
            Decoded { 4, 1, pixels({ { 0, 0, 0, 255 }, { 128, 128, 128, 255 }, { 255, 255, 255, 255 }, { 64, 64, 64, 255 } }) } },
        { "empty", {}, "no image data" },
        { "signature only", Bytes(png.begin(), png.begin() + 8), "invalid PNG data: read beyond end of data" },
        { "truncated in the header", Bytes(png.begin(), png.begin() + 20), "invalid PNG data: read beyond end of data" },
        { "truncated in the pixels", Bytes(png.begin(), png.end() - 30), "invalid PNG data: read beyond end of data" },
        { "header checksum wrong", corruptHeader, "invalid PNG data: IHDR: CRC error" },
        { "pixel data corrupt", corruptData, "invalid PNG data: IDAT: incorrect data check" },
        { "100000 x 100000 claimed", pngClaimingSize(100000, 100000),
            "image of 100000x100000 pixels is larger than the limit of 16777216 pixels" },
        { "4097 x 4096 claimed", pngClaimingSize(4097, 4096), "image of 4097x4096 pixels is larger than the limit of 16777216 pixels" },
        { "beyond the format's limit", pngClaimingSize(0x80000000u, 1), "invalid PNG data: PNG unsigned integer out of range" },
        { "zero width", pngClaimingSize(0, 1), "invalid PNG data: Invalid IHDR data" },
    };
    // Each input goes through the PNG decoder and through the entry point that detects the format,
    // which must give the same pixels and the same message.
    for (auto const& c : cases) {
        check(c, decodePng(c.data));
        check(c, decodeImage(c.data));
    }
}

TEST(ImageDecoding, RefusesUnknownFormatsAndBuffersOverTheLimit)
{
    Case const cases[] = {
        { "text", { 'h', 'e', 'l', 'l', 'o' }, "unsupported image format: expected PNG or ICO data" },
        { "gif", { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0 }, "unsupported image format: expected PNG or ICO data" },
        { "cursor", { 0, 0, 2, 0, 1, 0 }, "unsupported image format: expected PNG or ICO data" },
        { "one byte", { 0x89 }, "unsupported image format: expected PNG or ICO data" },
        { "empty", {}, "no image data" },
    };
    for (auto const& c : cases)
        check(c, decodeImage(c.data));

    // Checked before anything is parsed or allocated, whatever the content.
    for (std::size_t size : { kMaxEncodedBytes + 1, std::size_t(100'000'000) }) {
        Bytes big(size);
        std::copy(kPngSignatureForTests.begin(), kPngSignatureForTests.end(), big.begin());
        for (auto decode : { decodeImage, decodePng, decodeIco }) {
            auto result = decode(big);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, "image data of " + std::to_string(size) + " bytes is larger than the limit of 33554432 bytes");
        }
    }
}

// Swaps red and blue for one pixel, since icon bitmaps store blue first. Alpha stays last.
Bytes bgra(Bytes const& rgba)
{
    return { rgba[2], rgba[1], rgba[0], rgba[3] };
}

// The 24-bit, 4-bit, 8-bit and 1-bit cases also cover row padding: colour and mask rows are filled
// up to a multiple of 4 bytes. In the mask, the highest bit of a byte belongs to the leftmost
// pixel and a set bit means transparent, so 0x40 hits the second pixel of its row.
TEST(ImageDecoding, DecodesIconBitmapsOfEveryDepthBottomUp)
{
    auto const halfGreen = Bytes { 0, 255, 0, 128 };
    // 2 × 2 at 32 bits: rows bottom-up, each 8 bytes; the mask is ignored when alpha is present.
    Bitmap deep { 2, 2, 32, {}, {}, Bytes(8, 0xff) };
    for (auto const& pixel : { kBlue, transparent(kWhite), kRed, halfGreen })
        append(deep.colourRows, bgra(pixel));

    // 2 × 2 at 24 bits: rows of 6 bytes padded to 8; the mask makes the top right transparent.
    Bitmap rgb { 2, 2, 24 };
    rgb.colourRows = { 255, 0, 0, 255, 255, 255, 0, 0, /* top: */ 0, 0, 255, 0, 255, 0, 0, 0 };
    rgb.maskRows = { 0, 0, 0, 0, /* top: */ 0x40, 0, 0, 0 };

    // 32 bits with alpha 0 everywhere: the mask decides, or everything is opaque without one.
    Bitmap noAlpha { 2, 1, 32 };
    noAlpha.colourRows = { 0, 0, 255, 0, 255, 0, 0, 0 };
    noAlpha.maskRows = { 0x80, 0, 0, 0 };
    Bitmap noAlphaNoMask = noAlpha;
    noAlphaNoMask.maskRows.clear();

    // 0xa0 is 101 in its top three bits, which picks palette entries 1, 0, 1: white, black, white.
    // The header's colour count stays 0, which stands for the full palette of the depth, here two
    // colours.
    Bitmap mono { 3, 1, 1, { 0, 0, 0, 0, 255, 255, 255, 0 }, { 0xa0, 0, 0, 0 }, { 0, 0, 0, 0 } };
    // The high nibble is the left pixel: 0x20 0x10 gives the indices 2, 0, 1, so blue, red, green.
    // The palette has 3 colours instead of the 16 that 4 bits allow, so the colour count in the
    // header has to say so; otherwise the colour rows would be taken for palette entries.
    Bitmap nibbles { 3, 1, 4, Bytes(kPalette.begin(), kPalette.begin() + 12), { 0x20, 0x10, 0, 0 }, { 0, 0, 0, 0 } };
    nibbles.coloursUsed = 3;
    // The indices 3, 2, 1, 0 walk the palette backwards, ending in red. Mask bit 0x10 is the
    // fourth from the left and makes that last pixel transparent.
    Bitmap bytes { 4, 1, 8, kPalette, { 3, 2, 1, 0 }, { 0x10, 0, 0, 0 } };
    bytes.coloursUsed = 4;

    Case const cases[] = {
        { "32 bits", ico({ { deep.bytes(), 2, 2 } }), Decoded { 2, 2, pixels({ kRed, halfGreen, kBlue, transparent(kWhite) }) } },
        { "24 bits with mask", ico({ { rgb.bytes(), 2, 2, 24 } }), Decoded { 2, 2, pixels({ kRed, transparent(kGreen), kBlue, kWhite }) } },
        { "32 bits, alpha from mask", ico({ { noAlpha.bytes(), 2, 1 } }), Decoded { 2, 1, pixels({ transparent(kRed), kBlue }) } },
        { "32 bits, no alpha, no mask", ico({ { noAlphaNoMask.bytes(), 2, 1 } }), Decoded { 2, 1, pixels({ kRed, kBlue }) } },
        { "1 bit", ico({ { mono.bytes(), 3, 1, 1 } }), Decoded { 3, 1, pixels({ kWhite, kBlack, kWhite }) } },
        { "4 bits, 3 colours", ico({ { nibbles.bytes(), 3, 1, 4 } }), Decoded { 3, 1, pixels({ kBlue, kRed, kGreen }) } },
        { "8 bits", ico({ { bytes.bytes(), 4, 1, 8 } }), Decoded { 4, 1, pixels({ kWhite, kBlue, kGreen, transparent(kRed) }) } },
    };
    for (auto const& c : cases) {
        check(c, decodeIco(c.data));
        check(c, decodeImage(c.data));
    }
}

// The order of entries must not matter when areas differ: 2 × 2 beats 1 × 1 from either position.
// In the case with directory size 0 × 0, reading the zeros literally would give an area of 0 and
// the 1 × 1 bitmap would win. The result there is still 2 × 2, because the decoded size comes from
// the PNG, not from the directory.
TEST(ImageDecoding, PicksTheLargestIconImageAndDecodesPngEntries)
{
    Bitmap small { 1, 1, 32, {}, bgra(kRed), { 0, 0, 0, 0 } };
    auto const rgba = pixels({ kBlue, kGreen, transparent(kWhite), kBlack });
    auto const png = encodePng(2, 2, rgba);
    // Three pixels of 3 bytes are 9 bytes, padded to 12. All of them are white, while the 32-bit
    // rival decodes to black, so the colour tells which entry was chosen.
    Bitmap wide { 3, 1, 24, {}, Bytes(12, 0xff), { 0, 0, 0, 0 } };

    Case const cases[] = {
        { "png entry after a bitmap", ico({ { small.bytes(), 1, 1 }, { png, 2, 2 } }), Decoded { 2, 2, rgba } },
        { "png entry first", ico({ { png, 2, 2 }, { small.bytes(), 1, 1 } }), Decoded { 2, 2, rgba } },
        // Equal areas: the deeper one wins.
        { "deeper of equal size", ico({ { wide.bytes(), 3, 1, 24 }, { Bitmap { 3, 1, 32, {}, Bytes(12, 0), {} }.bytes(), 3, 1, 32 } }),
            Decoded { 3, 1, pixels({ kBlack, kBlack, kBlack }) } },
        // Width and height 0 in the directory mean 256.
        { "256 in the directory", ico({ { small.bytes(), 1, 1 }, { png, 0, 0 } }), Decoded { 2, 2, rgba } },
        { "broken png entry", ico({ { Bytes(png.begin(), png.begin() + 30), 2, 2 } }), "invalid PNG data: read beyond end of data" },
    };
    for (auto const& c : cases)
        check(c, decodeImage(c.data));
}

// Every case starts from a valid icon or spells out its few bytes, and breaks one thing, so the
// expected message names the check that must catch it. The wrapping case uses 0xfffffff0 + 0x20,
// which is 0x10 in 32 bits and would seem to lie inside the file.
TEST(ImageDecoding, RefusesBrokenOrHostileIcons)
{
    // One row of two 24-bit pixels, 6 bytes padded to 8, and a mask row of 4. With the header that
    // makes 52 bytes, in a file of 74.
    Bitmap const good { 2, 1, 24, {}, { 0, 0, 0, 0, 0, 0, 0, 0 }, { 0, 0, 0, 0 } };
    // Works on a copy, so no change leaks into another case, and rebuilds the icon afterwards so
    // that the directory's offset and size fit the changed bitmap.
    auto const withGood = [&](auto change) {
        Bitmap bitmap = good;
        change(bitmap);
        return ico({ { bitmap.bytes(), 2, 1, 24 } });
    };
    // Cuts the finished file and leaves the directory alone, so the entry claims more bytes than
    // remain.
    auto const cutBy = [](Bytes data, std::size_t count) {
        data.resize(data.size() - count);
        return data;
    };
    auto goodIco = ico({ { good.bytes(), 2, 1, 24 } });
    // Fix the directory's size field after cutting, so that only the bitmap is short.
    auto const shortBitmap = [&](std::size_t count) {
        Bitmap bitmap = good;
        auto data = bitmap.bytes();
        data.resize(data.size() - count);
        return ico({ { data, 2, 1, 24 } });
    };

    Case const cases[] = {
        { "header only", { 0, 0, 1, 0 }, "invalid ICO data: truncated header" },
        { "no images", ico({}), "invalid ICO data: the icon holds no images" },
        { "directory shorter than its count", ico({ { good.bytes(), 2, 1, 24 } }, 40), "invalid ICO data: truncated image directory" },
        { "directory cut", Bytes(goodIco.begin(), goodIco.begin() + 15), "invalid ICO data: truncated image directory" },
        { "entry past the end", cutBy(goodIco, 1), "invalid ICO data: image 0 lies outside the file" },
        { "offset past the end", ico({ { good.bytes(), 2, 1, 24, 1'000'000 } }), "invalid ICO data: image 0 lies outside the file" },
        { "offset plus size wraps 32 bits", ico({ { good.bytes(), 2, 1, 24, 0xfffffff0u, 0x20 } }), "invalid ICO data: image 0 lies outside the file" },
        { "empty entry", ico({ { good.bytes(), 2, 1, 24, {}, 0 } }), "invalid ICO data: image 0 lies outside the file" },
        { "bitmap header cut", ico({ { Bytes(20, 0), 2, 1 } }), "invalid ICO data: truncated bitmap header" },
        { "bitmap header size past the entry", withGood([](Bitmap& b) { b.headerSize = 1000; }), "invalid ICO data: invalid bitmap header size 1000" },
        { "bitmap header size too small", withGood([](Bitmap& b) { b.headerSize = 12; }), "invalid ICO data: invalid bitmap header size 12" },
        { "zero width", withGood([](Bitmap& b) { b.width = 0; }), "invalid ICO data: invalid bitmap size 0x2" },
        { "negative width", withGood([](Bitmap& b) { b.width = -2; }), "invalid ICO data: invalid bitmap size -2x2" },
        { "top-down rows", withGood([](Bitmap& b) { b.height = -1; }), "invalid ICO data: invalid bitmap size 2x-2" },
        { "100000 x 100000 claimed", withGood([](Bitmap& b) { b.width = 100000, b.height = 100000; }),
            "invalid ICO data: image of 100000x100000 pixels is larger than the limit of 16777216 pixels" },
        { "largest width and height", withGood([](Bitmap& b) { b.width = 0x7fffffff, b.height = 0x3fffffff; }),
            "invalid ICO data: image of 2147483647x1073741823 pixels is larger than the limit of 16777216 pixels" },
        { "compressed", withGood([](Bitmap& b) { b.compression = 3; }), "invalid ICO data: compressed bitmaps (compression 3) are not supported" },
        { "16 bits", withGood([](Bitmap& b) { b.bitCount = 16; }), "invalid ICO data: bitmaps with 16 bits per pixel are not supported" },
        { "0 bits", withGood([](Bitmap& b) { b.bitCount = 0; }), "invalid ICO data: bitmaps with 0 bits per pixel are not supported" },
        { "palette too long", withGood([](Bitmap& b) { b.bitCount = 1, b.coloursUsed = 3; }), "invalid ICO data: palette of 3 colours for 1 bits per pixel" },
        { "palette cut", withGood([](Bitmap& b) { b.bitCount = 8, b.colourRows.clear(), b.maskRows.clear(); }), "invalid ICO data: truncated palette" },
        { "palette index outside", withGood([](Bitmap& b) { b.bitCount = 8, b.coloursUsed = 2, b.palette = Bytes(8, 0), b.colourRows = { 1, 5, 0, 0 }; }),
            "invalid ICO data: palette index 5 outside a palette of 2 colours" },
        { "pixels cut", shortBitmap(5), "invalid ICO data: truncated pixel data" },
        { "mask cut", shortBitmap(1), "invalid ICO data: truncated transparency mask" },
    };
    for (auto const& c : cases)
        check(c, decodeImage(c.data));
}

// A scratch folder removed with everything in it at the end of the test.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder()
    {
        // A writable array rather than a string literal, because mkdtemp replaces the X characters
        // in place with the unique name it creates.
        char name[] = "/tmp/quorvel-image-test-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    std::string write(std::string const& name, Bytes const& data) const
    {
        // The stream is a temporary, destroyed at the end of this statement, so the data is
        // flushed and the file closed before its path is returned.
        std::ofstream(path / name, std::ios::binary).write(reinterpret_cast<char const*>(data.data()), std::streamsize(data.size()));
        return (path / name).string();
    }
};

// The errors must carry the path, and the size limit applies to the file before its content is
// read. The relative "two.png" names a file that exists in the scratch folder, but the form of the
// path is enough to refuse it.
TEST(ImageDecoding, ReadsRegularImageFilesOnly)
{
    ScratchFolder const folder;
    auto const rgba = pixels({ kRed, kGreen });
    auto const png = folder.write("two.png", encodePng(2, 1, rgba));
    auto const icon = folder.write("two.ico", ico({ { encodePng(2, 1, rgba), 2, 1 } }));
    auto const text = folder.write("notes.txt", { 'h', 'i', '\n' });
    auto const empty = folder.write("empty.png", {});
    auto const whole = encodePng(2, 1, rgba);
    // The signature and the complete IHDR chunk take 33 bytes, so 40 bytes end inside the header
    // of the next chunk.
    auto const truncated = folder.write("cut.png", Bytes(whole.begin(), whole.begin() + 40));
    auto const fifo = (folder.path / "fifo").string();
    // Nobody opens the other end of this pipe. A plain blocking open for reading would wait for a
    // writer, so the test would hang if the reader did that.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A sparse file over the limit: refused by its size, never read.
    auto const big = folder.write("big.png", {});
    std::filesystem::resize_file(big, 100'000'000);
    auto const folderPath = folder.path.string();

    struct FileCase {
        std::string path;
        std::variant<Decoded, std::string> expected;
    } const cases[] = {
        { png, Decoded { 2, 1, rgba } },
        { icon, Decoded { 2, 1, rgba } },
        { text, "image file " + text + ": unsupported image format: expected PNG or ICO data" },
        { empty, "image file " + empty + ": no image data" },
        { truncated, "image file " + truncated + ": invalid PNG data: read beyond end of data" },
        { folderPath + "/missing.png", "could not open image file " + folderPath + "/missing.png: No such file or directory" },
        { png + "/inside", "could not open image file " + png + "/inside: Not a directory" },
        { folderPath, "image file " + folderPath + " is not a regular file" },
        { fifo, "image file " + fifo + " is not a regular file" },
        { "/dev/zero", "image file /dev/zero is not a regular file" },
        { big, "image file " + big + " has 100000000 bytes, more than the limit of 33554432" },
        { "two.png", "image path must be absolute, got \"two.png\"" },
        { "", "image path must be absolute, got \"\"" },
    };
    for (auto const& c : cases)
        check(Case { c.path.c_str(), {}, c.expected }, readImageFile(c.path));
}

TEST(ImageDecoding, ReadsTheApplicationIcons)
{
    auto const png = readImageFile(QUORVEL_ICON_DIR "/32x32.png");
    ASSERT_TRUE(png) << png.error().message;
    EXPECT_EQ(png->width, 32u);
    EXPECT_EQ(png->height, 32u);
    // The icon file holds 16, 32 and 48 pixel bitmaps and a 256 pixel PNG; the largest is read.
    auto const icon = readImageFile(QUORVEL_ICON_DIR "/icon.ico");
    ASSERT_TRUE(icon) << icon.error().message;
    EXPECT_EQ(icon->width, 256u);
    EXPECT_EQ(icon->height, 256u);
    EXPECT_EQ(icon->rgba.size(), 256u * 256 * 4);
}

}
}
