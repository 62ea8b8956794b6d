// Image data as a page hands it to the image plugin: PNG or ICO decodes to exactly width × height
// RGBA pixels within the limits, or fails; nothing is read outside the input. The first byte picks
// how the rest is used, so that mutations reach past the signatures: as it is, after a PNG
// signature, as the bitmap of a one-image icon, or flipped into the bits of a small valid PNG or
// icon.
#include "fuzz_input.h"
#include "plugins/image/image_decoding.h"

#include <png.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using quorvel::plugins::image::kMaxPixels;

void put16(Bytes& out, unsigned value)
{
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void put32(Bytes& out, std::uint32_t value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

Bytes smallPng()
{
    std::uint8_t pixels[4 * 4 * 4];
    for (unsigned i = 0; i < sizeof pixels; ++i)
        pixels[i] = std::uint8_t(i * 37);
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = 4;
    image.height = 4;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr);
    Bytes out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, nullptr);
    out.resize(size);
    return out;
}

Bytes icoHeader(std::uint32_t imageSize)
{
    Bytes out;
    put16(out, 0);
    put16(out, 1);
    put16(out, 1);
    out.insert(out.end(), { 4, 4, 0, 0 });
    put16(out, 1);
    put16(out, 8);
    put32(out, imageSize);
    put32(out, 22);
    return out;
}

// A 4 × 4 icon at 8 bits per pixel with a 4-colour palette and its mask.
Bytes smallIco()
{
    Bytes bitmap;
    for (std::uint32_t field : { 40u, 4u, 8u })
        put32(bitmap, field);
    put16(bitmap, 1);
    put16(bitmap, 8);
    for (std::uint32_t field : { 0u, 0u, 0u, 0u, 4u, 0u })
        put32(bitmap, field);
    for (unsigned i = 0; i < 16; ++i)
        bitmap.push_back(std::uint8_t(i * 60));
    for (unsigned i = 0; i < 16; ++i)
        bitmap.push_back(std::uint8_t(i % 4));
    bitmap.insert(bitmap.end(), 16, 0x50);
    auto out = icoHeader(std::uint32_t(bitmap.size()));
    out.insert(out.end(), bitmap.begin(), bitmap.end());
    return out;
}

Bytes flipped(Bytes base, std::uint8_t const* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        base[i % base.size()] ^= data[i];
    return base;
}

}

std::vector<std::string> quorvel::fuzz::seeds()
{
    // The small PNG and icon as they are (nothing flipped), one with a few bits flipped, and an
    // icon header over a bitmap too short for it.
    return { "\x03", "\x04", std::string("\x03\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x01", 22), "\x02(\0\0\0" };
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static Bytes const png = smallPng();
    static Bytes const ico = smallIco();
    if (size == 0)
        return 0;
    std::uint8_t const* rest = data + 1;
    std::size_t const restSize = size - 1;
    Bytes input;
    switch (data[0] % 5) {
    case 0:
        input.assign(rest, rest + restSize);
        break;
    case 1:
        input.assign(png.begin(), png.begin() + 8);
        input.insert(input.end(), rest, rest + restSize);
        break;
    case 2:
        input = icoHeader(std::uint32_t(restSize));
        input.insert(input.end(), rest, rest + restSize);
        break;
    case 3:
        input = flipped(png, rest, restSize);
        break;
    default:
        input = flipped(ico, rest, restSize);
        break;
    }
    auto const pixels = quorvel::plugins::image::decodeImage(input);
    if (pixels) {
        auto const count = std::uint64_t(pixels->width) * pixels->height;
        if (count == 0 || count > kMaxPixels || pixels->rgba.size() != count * 4)
            __builtin_trap();
        quorvel::fuzz::reached(quorvel::fuzz::kAccepted);
    } else if (pixels.error().message.empty()) {
        __builtin_trap();
    }
    return 0;
}
