/*
 * Turns loosely typed JSON from pages into checked C++ values. Each reader tests the JSON type
 * before it converts, because a conversion from the wrong type would throw or change the number.
 * The option readers and readIcon() tell three outcomes apart: a value, an empty optional for
 * null, and a failure with a text for the page.
 */
#include "bridge/page_options.h"

#include "bridge/image.h"

namespace quorvel::bridge {

bool isCount(nlohmann::json const& value)
{
    // The library keeps signed and unsigned integers apart, so a 5 stored as signed needs the
    // second test. -1 fails it, and 1.0 is a floating-point number and fails both.
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

std::optional<ResourceId> resourceIdIn(nlohmann::json const& value)
{
    // The range is tested on 64 bits before narrowing: 4294967296 would otherwise become id 0.
    if (!isCount(value) || value.get<std::uint64_t>() > 0xFFFFFFFFu)
        return std::nullopt;
    return ResourceId(value.get<std::uint64_t>());
}

Result<std::optional<std::string>> optionalText(nlohmann::json const& options, char const* key)
{
    auto found = options.find(key);
    if (found == options.end() || found->is_null())
        return std::optional<std::string>();
    if (!found->is_string())
        return fail(std::string("the option `") + key + "` must be a string");
    return std::optional<std::string>(found->get<std::string>());
}

Result<std::optional<bool>> optionalFlag(nlohmann::json const& options, char const* key)
{
    auto found = options.find(key);
    if (found == options.end() || found->is_null())
        return std::optional<bool>();
    if (!found->is_boolean())
        return fail(std::string("the option `") + key + "` must be true or false");
    return std::optional<bool>(found->get<bool>());
}

Result<std::optional<WindowIcon>> readIcon(ResourceTable const& resources, nlohmann::json const& value, std::uint32_t maxEdge,
    std::string_view noun)
{
    auto const edgeFault = [&] { return fail(std::string(noun) + " is 1 to " + std::to_string(maxEdge) + " pixels wide and high"); };
    if (value.is_null())
        return std::optional<WindowIcon>();
    // A number that cannot be an id, such as -1 or 1.5, falls through to the object test below and
    // is refused there.
    if (auto rid = resourceIdIn(value)) {
        // `image` shares ownership, so the pixels stay valid while they are read even if another
        // thread closes the id.
        QUORVEL_TRY(auto image, resources.get<Image>(*rid, "an image"));
        auto const& pixels = image->pixels();
        if (pixels.width == 0 || pixels.height == 0 || pixels.width > maxEdge || pixels.height > maxEdge)
            return edgeFault();
        return std::optional<WindowIcon>(WindowIcon { pixels.width, pixels.height, pixels.rgba });
    }
    if (!value.is_object())
        return fail("an icon is an image resource id or an object with `width`, `height` and `rgba`");
    auto width = value.find("width");
    auto height = value.find("height");
    auto rgba = value.find("rgba");
    if (width == value.end() || height == value.end() || rgba == value.end() || !isCount(*width) || !isCount(*height) || !rgba->is_array())
        return fail("an icon is an object with `width`, `height` and `rgba`");
    auto const w = width->get<std::uint64_t>();
    auto const h = height->get<std::uint64_t>();
    // Bounding both sides first keeps the product below small: with a `maxEdge` of 512 it is at
    // most 1048576. It also lets both sides fit the 32-bit fields of the icon.
    if (w == 0 || h == 0 || w > maxEdge || h > maxEdge)
        return edgeFault();
    // Four bytes per pixel: an icon of 2 by 3 needs exactly 24 numbers.
    if (rgba->size() != w * h * 4)
        return fail("an icon of " + std::to_string(w) + " by " + std::to_string(h) + " pixels has " + std::to_string(w * h * 4)
            + " RGBA bytes, not " + std::to_string(rgba->size()));
    WindowIcon icon { std::uint32_t(w), std::uint32_t(h), {} };
    icon.rgba.reserve(rgba->size());
    for (auto const& byte : *rgba) {
        // Checked before narrowing, since 256 would otherwise be stored as 0.
        if (!isCount(byte) || byte.get<std::uint64_t>() > 255)
            return fail("the bytes of an icon are numbers from 0 to 255");
        icon.rgba.push_back(std::uint8_t(byte.get<std::uint64_t>()));
    }
    return std::optional<WindowIcon>(std::move(icon));
}

}
