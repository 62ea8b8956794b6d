// Image data as a page hands it to the image plugin: PNG or ICO decodes to exactly width × height
// RGBA pixels within the limits, or fails with a message; nothing is read outside the input.
//
// Bits flipped in a whole PNG break its checksums, and libpng then turns the input away before
// anything of ours runs. So the first byte picks how the rest is read: as the image data itself,
// or as the fields of an image that is built here with correct checksums and lengths: a PNG's
// header (dimensions, depth, colour type, interlacing), palette, transparency and rows, or an
// icon's directory over PNGs and bitmaps whose headers, palettes, rows and masks come from the
// input. A built image decoded has the dimensions it was built with, and one over the pixel limit
// is refused.
#include "fuzz_input.h"
#include "plugins/image/image_decoding.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using quorvel::plugins::image::kMaxPixels;

constexpr char kPngDecoded[] = "built PNG decoded";
constexpr char kBitmapDecoded[] = "icon bitmap decoded";
constexpr char kIconPngDecoded[] = "PNG inside an icon decoded";
constexpr char kOverLimit[] = "refused by the pixel limit";
constexpr char kPastPngHeader[] = "built PNG with a valid header refused";
constexpr char kBitmapRefused[] = "icon bitmap refused";

// Row data is generated to the exact length only up to this size; larger images get what the
// input holds, and so fail after the size checks rather than take a run's time in zlib.
constexpr std::uint64_t kMaxBuiltBytes = std::uint64_t(1) << 20;

// Reads fields from the input in order; past its end every field reads as zero.
class Fields {
public:
    Fields(std::uint8_t const* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    std::uint8_t u8() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint16_t u16() { return std::uint16_t(u8() | (u8() << 8)); }
    std::uint32_t u32() { return std::uint32_t(u16()) | (std::uint32_t(u16()) << 16); }
    bool exhausted() const { return m_at >= m_size; }

    // `count` bytes: the input's next ones, repeated when it runs out (zeros for an empty input),
    // so that an image of any size can be filled from a short input.
    Bytes fill(std::uint64_t count)
    {
        Bytes out(count);
        auto const start = m_at;
        for (auto& byte : out) {
            if (m_size == 0)
                break;
            byte = m_data[m_at < m_size ? m_at++ : (m_at = start < m_size ? start : 0, m_at++)];
        }
        return out;
    }

    // The rest of the input, as it is.
    Bytes rest()
    {
        Bytes out(m_data + std::min(m_at, m_size), m_data + m_size);
        m_at = m_size;
        return out;
    }

private:
    std::uint8_t const* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

void put16le(Bytes& out, std::uint32_t value)
{
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void put32le(Bytes& out, std::uint32_t value)
{
    put16le(out, value & 0xffff);
    put16le(out, value >> 16);
}

void put32be(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(value >> shift));
}

void chunk(Bytes& png, char const (&type)[5], Bytes const& data)
{
    put32be(png, std::uint32_t(data.size()));
    auto const start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32be(png, std::uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
}

struct BuiltPng {
    Bytes data;
    std::uint32_t width;
    std::uint32_t height;
    // Whether the header is one libpng reads (dimensions within its own limit of a million, a
    // depth the colour type allows), so that a refusal comes from what follows it.
    bool validHeader;
};

bool depthAllowed(std::uint8_t colourType, std::uint8_t depth)
{
    switch (colourType) {
    case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

// The bytes of the filtered rows of a width × height image at `bitsPerPixel`: one filter byte per
// row, in each of the seven passes of an interlaced one.
std::uint64_t filteredSize(std::uint64_t width, std::uint64_t height, unsigned bitsPerPixel, bool interlaced)
{
    auto const rows = [&](std::uint64_t w, std::uint64_t h) { return w && h ? h * (1 + (w * bitsPerPixel + 7) / 8) : 0; };
    if (!interlaced)
        return rows(width, height);
    static constexpr std::array<unsigned, 7> x0 { 0, 4, 0, 2, 0, 1, 0 }, dx { 8, 8, 4, 4, 2, 2, 1 };
    static constexpr std::array<unsigned, 7> y0 { 0, 0, 4, 0, 2, 0, 1 }, dy { 8, 8, 8, 4, 4, 2, 2 };
    std::uint64_t total = 0;
    for (std::size_t pass = 0; pass < 7; ++pass)
        total += rows((width + dx[pass] - 1 - x0[pass]) / dx[pass], (height + dy[pass] - 1 - y0[pass]) / dy[pass]);
    return total;
}

BuiltPng buildPng(Fields& in)
{
    static constexpr std::array<std::uint8_t, 5> depths { 1, 2, 4, 8, 16 };
    static constexpr std::array<std::uint8_t, 5> colourTypes { 0, 2, 3, 4, 6 };
    static constexpr std::array<unsigned, 7> channels { 1, 0, 3, 1, 2, 0, 4 };
    // Flags: dimensions of 32 bits rather than 8 (which reach libpng's limits and ours); depth, colour type and interlacing as raw
    // bytes; a palette and transparency chunk; filter bytes as raw bytes; the rows as the input
    // has them instead of at their exact length; the data in two chunks.
    auto const flags = in.u8();
    std::uint32_t const width = flags & 1 ? in.u32() : in.u8();
    std::uint32_t const height = flags & 1 ? in.u32() : in.u8();
    auto const depthByte = in.u8();
    auto const colourByte = in.u8();
    auto const interlaceByte = in.u8();
    std::uint8_t const depth = flags & 2 ? depthByte : depths[depthByte % depths.size()];
    std::uint8_t const colourType = flags & 2 ? colourByte : colourTypes[colourByte % colourTypes.size()];
    std::uint8_t const interlace = flags & 2 ? interlaceByte : interlaceByte & 1;

    Bytes png { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    Bytes header;
    put32be(header, width);
    put32be(header, height);
    header.insert(header.end(), { depth, colourType, 0, 0, interlace });
    chunk(png, "IHDR", header);
    if (colourType == 3 || flags & 4) {
        auto const colours = 1u + in.u8();
        chunk(png, "PLTE", in.fill(3 * colours));
    }
    if (flags & 8)
        chunk(png, "tRNS", in.fill(in.u8() % 9));

    unsigned const bitsPerPixel = (colourType < channels.size() ? channels[colourType] : 1) * std::max<unsigned>(depth, 1);
    auto const size = filteredSize(width, height, bitsPerPixel, interlace == 1);
    auto const level = int(in.u8() % 10);
    Bytes rows;
    if (!(flags & 32) && size <= kMaxBuiltBytes) {
        rows = in.fill(size);
        // Each row's filter byte is one of the five filters unless asked otherwise; rows are
        // found by stepping through the first pass's row length, which is exact for a plain image.
        if (!(flags & 16) && interlace != 1 && height) {
            auto const stride = size / height;
            for (std::uint64_t at = 0; at < rows.size(); at += stride)
                rows[at] %= 5;
        }
    } else {
        rows = in.rest();
    }
    uLongf compressedSize = compressBound(uLong(rows.size()));
    Bytes compressed(compressedSize);
    compress2(compressed.data(), &compressedSize, rows.data(), uLong(rows.size()), level);
    compressed.resize(compressedSize);
    if (flags & 64 && compressed.size() > 1) {
        auto const half = compressed.size() / 2;
        chunk(png, "IDAT", Bytes(compressed.begin(), compressed.begin() + long(half)));
        chunk(png, "IDAT", Bytes(compressed.begin() + long(half), compressed.end()));
    } else {
        chunk(png, "IDAT", compressed);
    }
    chunk(png, "IEND", {});
    bool const validHeader = width && height && width <= 1000000 && height <= 1000000 && depthAllowed(colourType, depth) && interlace <= 1;
    return { std::move(png), width, height, validHeader };
}

struct BuiltBitmap {
    Bytes data;
    std::uint32_t width;
    std::uint32_t height;
};

// An icon's bitmap: its header (of 40 bytes or a later, longer size), palette, colour rows and
// mask, each at the size the header gives unless the flags ask for raw fields or a shortened end.
BuiltBitmap buildBitmap(Fields& in)
{
    static constexpr std::array<std::uint16_t, 5> bitCounts { 1, 4, 8, 24, 32 };
    static constexpr std::array<std::uint32_t, 4> headerSizes { 40, 40, 108, 124 };
    // Flags: width, height and bit count as raw fields; a palette size and compression from the
    // input; a raw header size; no mask; the data cut short by up to 255 bytes.
    auto const flags = in.u8();
    std::uint32_t const width = flags & 1 ? in.u32() : 1u + in.u8();
    std::uint32_t const doubledHeight = flags & 1 ? in.u32() : 2u * (1u + in.u8());
    auto const bitByte = in.u16();
    std::uint16_t const bitCount = flags & 1 ? bitByte : bitCounts[bitByte % bitCounts.size()];
    std::uint32_t const coloursUsed = flags & 2 ? in.u32() % 300 : 0;
    std::uint32_t const compression = flags & 2 ? in.u8() % 4 : 0;
    auto const headerByte = in.u8();
    std::uint32_t const headerSize = flags & 4 ? headerByte : headerSizes[headerByte % headerSizes.size()];

    Bytes out;
    for (std::uint32_t field : { headerSize, width, doubledHeight })
        put32le(out, field);
    put16le(out, 1);
    put16le(out, bitCount);
    for (std::uint32_t field : { compression, 0u, 0u, 0u, coloursUsed, 0u })
        put32le(out, field);
    if (headerSize > 40 && headerSize <= 256)
        out.resize(headerSize);

    std::uint64_t const w = std::int32_t(width) > 0 ? width : 0;
    std::uint64_t const h = std::int32_t(doubledHeight) > 0 ? doubledHeight / 2 : 0;
    std::uint64_t const palette = bitCount <= 8 ? (coloursUsed ? coloursUsed : 1u << bitCount) : 0;
    std::uint64_t const body = palette * 4 + (w * bitCount + 31) / 32 * 4 * h + (flags & 8 ? 0 : (w + 31) / 32 * 4 * h);
    if (body <= kMaxBuiltBytes) {
        auto const filled = in.fill(body);
        out.insert(out.end(), filled.begin(), filled.end());
    } else {
        auto const rest = in.rest();
        out.insert(out.end(), rest.begin(), rest.end());
    }
    if (flags & 16)
        out.resize(out.size() - std::min<std::size_t>(out.size(), in.u8()));
    return { std::move(out), w ? std::uint32_t(w) : 0, std::uint32_t(h) };
}

struct BuiltIcon {
    Bytes data;
    // The dimensions of the image a correct decoder picks, when the directory leads to one.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> largest;
    bool png = false;
};

// An icon directory of one to four images, each a built PNG or bitmap, with offsets and sizes
// that point at them unless the flags ask for fields from the input.
BuiltIcon buildIcon(Fields& in)
{
    auto const flags = in.u8();
    auto const count = 1u + in.u8() % 4;
    struct Entry {
        Bytes data;
        std::uint8_t width, height;
        std::uint16_t bitCount;
        std::uint32_t builtWidth, builtHeight;
        bool png;
    };
    std::vector<Entry> entries;
    for (unsigned i = 0; i < count; ++i) {
        auto const kind = in.u8();
        auto const directoryWidth = in.u8();
        auto const directoryHeight = in.u8();
        auto const directoryBits = in.u16();
        if (kind & 1) {
            auto built = buildPng(in);
            entries.push_back({ std::move(built.data), directoryWidth, directoryHeight, directoryBits, built.width, built.height, true });
        } else {
            auto built = buildBitmap(in);
            entries.push_back({ std::move(built.data), directoryWidth, directoryHeight, directoryBits, built.width, built.height, false });
        }
    }
    BuiltIcon icon;
    put16le(icon.data, 0);
    put16le(icon.data, 1);
    put16le(icon.data, count);
    std::uint32_t offset = 6 + 16 * count;
    bool rawPlacement = false;
    for (auto const& entry : entries) {
        icon.data.insert(icon.data.end(), { entry.width, entry.height, 0, 0 });
        put16le(icon.data, 1);
        put16le(icon.data, entry.bitCount);
        // Flag 1: this entry's size and offset from the input.
        bool const raw = flags & 1 && in.u8() & 1;
        rawPlacement = rawPlacement || raw;
        put32le(icon.data, raw ? in.u32() : std::uint32_t(entry.data.size()));
        put32le(icon.data, raw ? in.u32() : offset);
        offset += std::uint32_t(entry.data.size());
    }
    for (auto const& entry : entries)
        icon.data.insert(icon.data.end(), entry.data.begin(), entry.data.end());

    // Which entry a decoder must take: the largest by the directory's sizes, then by bit count,
    // the first of equals.
    if (!rawPlacement) {
        Entry const* best = nullptr;
        auto const area = [](Entry const& e) { return std::uint64_t(e.width ? e.width : 256) * (e.height ? e.height : 256); };
        for (auto const& entry : entries) {
            if (!best || area(entry) > area(*best) || (area(entry) == area(*best) && entry.bitCount > best->bitCount))
                best = &entry;
        }
        if (best->data.size() > 0) {
            icon.largest = std::pair(best->builtWidth, best->builtHeight);
            icon.png = best->png;
        }
    }
    return icon;
}

bool overLimit(std::uint64_t width, std::uint64_t height)
{
    return width * height > kMaxPixels;
}

}

std::vector<std::string> quorvel::fuzz::seeds()
{
    using namespace std::string_literals;
    return {
        // Image data as it is: a truncated PNG signature and an icon header alone.
        "\x00\x89PNG\r\n\x1a\n"s,
        "\x00\x00\x00\x01\x00\x01\x00"s,
        // Built PNGs (flags, width, height, depth, colour type, interlacing, …): 4 × 3 RGBA at
        // 8 bits; 5 × 2 with a palette of 4 colours at 2 bits, interlaced, with transparency;
        // 2 × 2 grey at 16 bits in two data chunks.
        "\x01\x00\x04\x03\x03\x04\x00\x06"s + std::string(40, '\x21'),
        "\x01\x08\x05\x02\x01\x02\x01\x03"s + std::string(12, '\x11') + "\x02\x00\x00\x05"s + std::string(16, '\x00'),
        "\x01\x40\x02\x02\x04\x00\x00\x09"s + std::string(8, '\x01'),
        // A PNG over the pixel limit (4096 × 4097), and one of zero width.
        "\x01\x01\x00\x10\x00\x00\x01\x10\x00\x00\x03\x01\x00\x01"s,
        "\x01\x00\x00\x04\x03\x01\x00\x01"s,
        // Icons (flags, count, then per image: kind, directory width, height and bit count, the
        // image's fields): one 8-bit bitmap of 4 × 4; a 32-bit bitmap of 2 × 2 and a PNG of
        // 3 × 2 that the directory says is larger; a 1-bit bitmap of 8 × 8.
        "\x02\x00\x00\x00\x04\x04\x08\x00\x00\x03\x03\x02\x00\x00\x00"s + std::string(100, '\x01'),
        "\x02\x00\x01\x00\x02\x02\x20\x00\x00\x01\x01\x04\x00\x00"s + std::string(24, 'A')
            + "\x01\x10\x10\x20\x00\x00\x03\x02\x03\x04\x00\x06"s + std::string(30, '@'),
        "\x02\x00\x00\x00\x08\x08\x01\x00\x00\x07\x07\x00\x00\x00"s + std::string(80, '\x55'),
    };
}

std::vector<char const*> quorvel::fuzz::stages()
{
    return { quorvel::fuzz::kAccepted, kPngDecoded, kBitmapDecoded, kIconPngDecoded, kOverLimit, kPastPngHeader, kBitmapRefused };
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    Fields in(data + 1, size - 1);
    Bytes input;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> expected;
    char const* decodedStage = nullptr;
    bool validPngHeader = false;
    switch (data[0] % 3) {
    case 0:
        input = in.rest();
        break;
    case 1: {
        auto built = buildPng(in);
        input = std::move(built.data);
        expected = std::pair(built.width, built.height);
        decodedStage = kPngDecoded;
        validPngHeader = built.validHeader;
        break;
    }
    default: {
        auto built = buildIcon(in);
        input = std::move(built.data);
        expected = built.largest;
        decodedStage = built.png ? kIconPngDecoded : kBitmapDecoded;
        break;
    }
    }

    // Decoded: the built dimensions, so never more pixels than the limit.
    auto const pixels = quorvel::plugins::image::decodeImage(input);
    if (pixels) {
        auto const count = std::uint64_t(pixels->width) * pixels->height;
        if (count == 0 || count > kMaxPixels || pixels->rgba.size() != count * 4)
            __builtin_trap();
        if (expected && (pixels->width != expected->first || pixels->height != expected->second))
            __builtin_trap();
        quorvel::fuzz::reached(quorvel::fuzz::kAccepted);
        if (decodedStage)
            quorvel::fuzz::reached(decodedStage);
        return 0;
    }
    auto const& message = pixels.error().message;
    if (message.empty())
        __builtin_trap();
    if (expected && overLimit(expected->first, expected->second) && message.find("larger than the limit") != std::string::npos)
        quorvel::fuzz::reached(kOverLimit);
    if (validPngHeader && message.starts_with("invalid PNG data: ") && !overLimit(expected->first, expected->second))
        quorvel::fuzz::reached(kPastPngHeader);
    if (decodedStage == kBitmapDecoded && message.starts_with("invalid ICO data: ") && message.find("outside the file") == std::string::npos)
        quorvel::fuzz::reached(kBitmapRefused);
    return 0;
}
