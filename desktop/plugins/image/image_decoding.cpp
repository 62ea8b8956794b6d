/*
 * Turns encoded PNG or ICO data, raw RGBA bytes or an image file into top-down, four-byte RGBA
 * pixels, within fixed size limits. readImageFile loads a file and passes it to decodeImage, which
 * picks a decoder by signature. decodeIco chooses one directory entry and hands its bytes to
 * decodePng or decodeIconBitmap, since an icon may hold either form. Sizes are checked before the
 * memory they call for is allocated, and failures come back as error results whose text gains
 * context on the way up.
 */
#include "plugins/image/image_decoding.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::plugins::image {

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
// The same leading 0 and 1 that largestIcoEntry checks as two little-endian 16-bit values.
constexpr std::array<std::uint8_t, 4> kIcoSignature { 0, 0, 1, 0 };

bool startsWith(std::span<std::uint8_t const> data, std::span<std::uint8_t const> prefix)
{
    // The size test must come first: std::equal would otherwise read past the end of short data.
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

std::string dimensions(std::uint64_t width, std::uint64_t height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

// Width and height at least 1 and their product within kMaxPixels; the product cannot overflow
// because each factor is at most 2^32.
Result<void> checkDimensions(std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        return fail("image width and height must be at least 1, got " + dimensions(width, height));
    // Each side is tested alone before the product, so the multiplication only sees sides already
    // within kMaxPixels.
    if (width > kMaxPixels || height > kMaxPixels || width * height > kMaxPixels) {
        return fail("image of " + dimensions(width, height) + " pixels is larger than the limit of "
            + std::to_string(kMaxPixels) + " pixels");
    }
    return {};
}

Result<void> checkEncodedSize(std::size_t size)
{
    if (size == 0)
        return fail("no image data");
    if (size > kMaxEncodedBytes) {
        return fail("image data of " + std::to_string(size) + " bytes is larger than the limit of "
            + std::to_string(kMaxEncodedBytes) + " bytes");
    }
    return {};
}

// Little-endian reads that say whether the bytes were there.
class ByteReader {
public:
    explicit ByteReader(std::span<std::uint8_t const> data)
        : m_data(data)
    {
    }

    // Subtracting from the size instead of adding offset and count avoids wrap-around with large
    // values read from a file. In 100 bytes, offset 90 with count 10 passes and count 11 fails.
    bool has(std::uint64_t offset, std::uint64_t count) const
    {
        return offset <= m_data.size() && count <= m_data.size() - offset;
    }
    // The reads below and slice do no checking of their own; callers must first have established
    // the range with has.
    std::uint8_t u8(std::size_t offset) const { return m_data[offset]; }
    std::uint16_t u16(std::size_t offset) const { return std::uint16_t(m_data[offset] | m_data[offset + 1] << 8); }
    // Each byte is widened to unsigned before shifting, so a top byte of 0x80 or more does not
    // land in a sign bit.
    std::uint32_t u32(std::size_t offset) const
    {
        return std::uint32_t(m_data[offset]) | std::uint32_t(m_data[offset + 1]) << 8
            | std::uint32_t(m_data[offset + 2]) << 16 | std::uint32_t(m_data[offset + 3]) << 24;
    }
    // A view into the same bytes, valid only as long as the caller's data.
    std::span<std::uint8_t const> slice(std::size_t offset, std::size_t count) const { return m_data.subspan(offset, count); }
    std::size_t size() const { return m_data.size(); }

private:
    std::span<std::uint8_t const> m_data;
};

struct IcoEntry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// Picks the entry with the largest area, and among equals the one with more bits per pixel; a full
// tie keeps the earlier entry. With 16x16 at 32 bits, 32x32 at 8 bits and 32x32 at 32 bits, the
// third wins. These sizes only guide the choice: the decoded size comes from the chosen image's
// own header.
Result<IcoEntry> largestIcoEntry(ByteReader const& file)
{
    constexpr std::size_t kHeaderSize = 6;
    constexpr std::size_t kEntrySize = 16;
    if (!file.has(0, kHeaderSize))
        return fail("truncated header");
    if (file.u16(0) != 0 || file.u16(2) != 1)
        return fail("not an icon file");
    auto const count = file.u16(4);
    if (count == 0)
        return fail("the icon holds no images");
    if (!file.has(kHeaderSize, std::uint64_t(count) * kEntrySize))
        return fail("truncated image directory");

    std::optional<IcoEntry> best;
    for (std::size_t index = 0; index < count; ++index) {
        auto const at = kHeaderSize + index * kEntrySize;
        // Width and height are single bytes, so 256 does not fit and is stored as 0.
        IcoEntry entry {
            .width = file.u8(at) ? file.u8(at) : 256u,
            .height = file.u8(at + 1) ? file.u8(at + 1) : 256u,
            .bitCount = file.u16(at + 6),
            .offset = file.u32(at + 12),
            .size = file.u32(at + 8),
        };
        // One bad entry rejects the whole icon, even if another would have been chosen. This also
        // guarantees that the caller can slice the result without a further check.
        if (entry.size == 0 || !file.has(entry.offset, entry.size))
            return fail("image " + std::to_string(index) + " lies outside the file");
        auto const area = [](IcoEntry const& e) { return std::uint64_t(e.width) * e.height; };
        if (!best || area(entry) > area(*best) || (area(entry) == area(*best) && entry.bitCount > best->bitCount))
            best = entry;
    }
    // Set by now: count is at least 1, and the first entry either returned an error or became
    // best.
    return *best;
}

// A device-independent bitmap as icons store it: a BITMAPINFOHEADER (or a later, longer
// version), a palette for 1, 4 and 8 bits per pixel, the colour rows bottom-up, then the 1-bit
// transparency mask rows. Rows are padded to four bytes. The header's height counts both parts.
Result<Pixels> decodeIconBitmap(std::span<std::uint8_t const> data)
{
    ByteReader const bitmap(data);
    if (!bitmap.has(0, 40))
        return fail("truncated bitmap header");
    // Longer header versions begin with the same 40 bytes, so the fields below sit at fixed
    // offsets; only the palette's position depends on this size.
    auto const headerSize = bitmap.u32(0);
    if (headerSize < 40 || !bitmap.has(0, headerSize))
        return fail("invalid bitmap header size " + std::to_string(headerSize));
    // Read as signed so that negative sizes show up as such and are refused below.
    auto const width = std::int32_t(bitmap.u32(4));
    auto const doubledHeight = std::int32_t(bitmap.u32(8));
    auto const bitCount = bitmap.u16(14);
    auto const compression = bitmap.u32(16);
    auto const coloursUsed = bitmap.u32(32);
    if (width <= 0 || doubledHeight < 2)
        return fail("invalid bitmap size " + std::to_string(width) + "x" + std::to_string(doubledHeight));
    std::uint64_t const w = std::uint64_t(width);
    // A header of 32x64 describes a 32x32 image: half the rows are colour and half are mask. At
    // least 2 was required above, so h is not 0.
    std::uint64_t const h = std::uint64_t(doubledHeight) / 2;
    if (auto checked = checkDimensions(w, h); !checked)
        return std::unexpected(checked.error());
    if (compression != 0)
        return fail("compressed bitmaps (compression " + std::to_string(compression) + ") are not supported");
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        return fail("bitmaps with " + std::to_string(bitCount) + " bits per pixel are not supported");

    // A colour count of 0 means the full palette, 256 entries at 8 bits. At 24 and 32 bits the
    // count is ignored and pixel data follows the header directly.
    std::uint64_t const paletteSize = bitCount <= 8 ? (coloursUsed ? coloursUsed : 1u << bitCount) : 0;
    if (bitCount <= 8 && paletteSize > (1u << bitCount))
        return fail("palette of " + std::to_string(paletteSize) + " colours for " + std::to_string(bitCount) + " bits per pixel");
    std::uint64_t const paletteAt = headerSize;
    if (!bitmap.has(paletteAt, paletteSize * 4))
        return fail("truncated palette");

    // Rounds the row's bits up to whole 32-bit units: 5 pixels at 24 bits are 120 bits, (120 + 31)
    // / 32 = 4 units, so 16 bytes.
    std::uint64_t const rowBytes = (w * bitCount + 31) / 32 * 4;
    std::uint64_t const colourAt = paletteAt + paletteSize * 4;
    if (!bitmap.has(colourAt, rowBytes * h))
        return fail("truncated pixel data");
    std::uint64_t const maskRowBytes = (w + 31) / 32 * 4;
    std::uint64_t const maskAt = colourAt + rowBytes * h;
    bool const hasMask = bitmap.has(maskAt, maskRowBytes * h);
    // 32-bit bitmaps carry their own alpha; the others need the mask for transparency.
    if (!hasMask && bitCount != 32)
        return fail("truncated transparency mask");

    // Allocated only after the colour rows, and the mask where it is required, are known to be
    // present.
    Pixels pixels { std::uint32_t(w), std::uint32_t(h), std::vector<std::uint8_t>(w * h * 4) };
    bool anyAlpha = false;
    for (std::uint64_t row = 0; row < h; ++row) {
        auto const source = colourAt + row * rowBytes;
        // Source row 0 is the bottom of the picture, so with h = 3 it is written to output row 2.
        auto* target = pixels.rgba.data() + (h - 1 - row) * w * 4;
        for (std::uint64_t column = 0; column < w; ++column, target += 4) {
            if (bitCount >= 24) {
                auto const at = source + column * (bitCount / 8);
                // Colours are stored blue, green, red; the output wants red first.
                target[0] = bitmap.u8(at + 2);
                target[1] = bitmap.u8(at + 1);
                target[2] = bitmap.u8(at);
                target[3] = bitCount == 32 ? bitmap.u8(at + 3) : 255;
                // Matters only at 32 bits, where it tells real alpha from a channel left at zero.
                anyAlpha = anyAlpha || target[3] != 0;
                continue;
            }
            auto const bitOffset = column * bitCount;
            auto const byte = bitmap.u8(source + bitOffset / 8);
            // The leftmost pixel sits in the high bits. At 4 bits, column 3 starts at bit 12: byte
            // 1, shift 8 - 4 - 4 = 0, the low half.
            auto const shift = 8 - bitCount - bitOffset % 8;
            auto const index = (byte >> shift) & ((1u << bitCount) - 1);
            // Possible when the header declares a short palette: index 20 with 16 colours would
            // read beyond it.
            if (index >= paletteSize)
                return fail("palette index " + std::to_string(index) + " outside a palette of " + std::to_string(paletteSize) + " colours");
            auto const colour = paletteAt + index * 4;
            target[0] = bitmap.u8(colour + 2);
            target[1] = bitmap.u8(colour + 1);
            target[2] = bitmap.u8(colour);
            target[3] = 255;
        }
    }
    // A 32-bit bitmap whose alpha is zero everywhere was written without alpha: its mask decides.
    bool const useMask = hasMask && (bitCount != 32 || !anyAlpha);
    // With neither alpha nor a mask to go by, the image is made opaque; otherwise it would be
    // wholly invisible.
    if (bitCount == 32 && !anyAlpha && !hasMask) {
        for (std::size_t at = 3; at < pixels.rgba.size(); at += 4)
            pixels.rgba[at] = 255;
    }
    if (useMask) {
        for (std::uint64_t row = 0; row < h; ++row) {
            auto const source = maskAt + row * maskRowBytes;
            auto* target = pixels.rgba.data() + (h - 1 - row) * w * 4;
            for (std::uint64_t column = 0; column < w; ++column) {
                // Mask bits also run from the high end: column 10 is bit 5 of byte 1. A set bit
                // means transparent, and only alpha is overwritten.
                bool const transparent = (bitmap.u8(source + column / 8) >> (7 - column % 8)) & 1;
                target[column * 4 + 3] = transparent ? 0 : 255;
            }
        }
    }
    return pixels;
}

std::string systemError(int error)
{
    return std::strerror(error);
}

}

Result<Pixels> pixelsFromRgba(std::vector<std::uint8_t> rgba, std::uint64_t width, std::uint64_t height)
{
    if (auto checked = checkDimensions(width, height); !checked)
        return std::unexpected(checked.error());
    // Computed after checkDimensions, so it cannot wrap. A 2x3 image needs exactly 24 bytes;
    // shorter and longer buffers are both refused.
    auto const expected = width * height * 4;
    if (rgba.size() != expected) {
        return fail("RGBA data has " + std::to_string(rgba.size()) + " bytes, expected " + std::to_string(expected)
            + " for a " + dimensions(width, height) + " image");
    }
    return Pixels { std::uint32_t(width), std::uint32_t(height), std::move(rgba) };
}

Result<Pixels> decodePng(std::span<std::uint8_t const> data)
{
    if (auto checked = checkEncodedSize(data.size()); !checked)
        return std::unexpected(checked.error());
    // The simplified reader reports every libpng error through `message` instead of longjmp-ing
    // through this frame, and never writes to standard error.
    png_image image {};
    // libpng checks this field, so it must be set before the read begins.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        return fail(std::string("invalid PNG data: ") + image.message);
    // Only the header has been read so far, which lets an oversized image be refused before its
    // pixels are allocated. Leaving here skips the finishing call, so the reader's state has to be
    // freed by hand.
    if (auto checked = checkDimensions(image.width, image.height); !checked) {
        png_image_free(&image);
        return std::unexpected(checked.error());
    }
    // Set between the two read calls: it makes libpng convert any PNG colour type to the four
    // bytes per pixel that the buffer is sized for.
    image.format = PNG_FORMAT_RGBA;
    Pixels pixels { image.width, image.height, std::vector<std::uint8_t>(std::size_t(image.width) * image.height * 4) };
    // A stride of 0 means tightly packed rows. No background is needed because the output keeps
    // alpha, and no colour map because the format is not indexed.
    if (!png_image_finish_read(&image, nullptr, pixels.rgba.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return fail("invalid PNG data: " + message);
    }
    return pixels;
}

Result<Pixels> decodeIco(std::span<std::uint8_t const> data)
{
    if (auto checked = checkEncodedSize(data.size()); !checked)
        return std::unexpected(checked.error());
    ByteReader const file(data);
    auto entry = largestIcoEntry(file);
    if (!entry)
        return fail("invalid ICO data: " + entry.error().message);
    auto const image = file.slice(entry->offset, entry->size);
    // A PNG entry goes through decodePng with its own size checks, and its error is returned
    // without the ICO prefix.
    if (startsWith(image, kPngSignature))
        return decodePng(image);
    auto bitmap = decodeIconBitmap(image);
    if (!bitmap)
        return fail("invalid ICO data: " + bitmap.error().message);
    return bitmap;
}

Result<Pixels> decodeImage(std::span<std::uint8_t const> data)
{
    if (auto checked = checkEncodedSize(data.size()); !checked)
        return std::unexpected(checked.error());
    if (startsWith(data, kPngSignature))
        return decodePng(data);
    if (startsWith(data, kIcoSignature))
        return decodeIco(data);
    // Data too short for either signature also ends here.
    return fail("unsupported image format: expected PNG or ICO data");
}

Result<Pixels> readImageFile(std::string const& path)
{
    if (path.empty() || path.front() != '/')
        return fail("image path must be absolute, got \"" + path + "\"");
    // Opening without blocking keeps a FIFO from stalling the reader; it is refused below.
    int const descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return fail("could not open image file " + path + ": " + systemError(errno));
    // Closes the descriptor on every return from here on, including the error paths.
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } const closer { descriptor };

    struct stat status {};
    // Asks about the open descriptor, not the path, so the checks apply to the very file that is
    // read even if the path is replaced meanwhile.
    if (::fstat(descriptor, &status) != 0)
        return fail("could not read image file " + path + ": " + systemError(errno));
    if (!S_ISREG(status.st_mode))
        return fail("image file " + path + " is not a regular file");
    if (std::uint64_t(status.st_size) > kMaxEncodedBytes) {
        return fail("image file " + path + " has " + std::to_string(status.st_size) + " bytes, more than the limit of "
            + std::to_string(kMaxEncodedBytes));
    }
    // The file may grow while it is read: one byte past the limit is enough to tell.
    std::vector<std::uint8_t> data(std::size_t(status.st_size) + 1);
    std::size_t filled = 0;
    // For an unchanged 100-byte file the buffer is 101 bytes: one read fills 100, the next returns
    // 0 and ends the loop. A file that has grown fills the spare byte, and the buffer doubles.
    while (filled < data.size()) {
        auto const count = ::read(descriptor, data.data() + filled, data.size() - filled);
        // A signal interrupted the read before any data arrived; try again.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail("could not read image file " + path + ": " + systemError(errno));
        if (count == 0)
            break;
        filled += std::size_t(count);
        // Growth stops at one byte past the limit. Once that byte is filled the loop ends and the
        // check below refuses the file.
        if (filled == data.size() && data.size() <= kMaxEncodedBytes)
            data.resize(std::min(data.size() * 2, kMaxEncodedBytes + 1));
    }
    if (filled > kMaxEncodedBytes)
        return fail("image file " + path + " is larger than the limit of " + std::to_string(kMaxEncodedBytes) + " bytes");
    // Cuts off the unused tail so that the decoder sees only bytes that were read. An empty file
    // becomes empty data, which decodeImage refuses.
    data.resize(filled);
    auto pixels = decodeImage(data);
    if (!pixels)
        return fail("image file " + path + ": " + pixels.error().message);
    return pixels;
}

}
