// Any event name a page can send: accepted only when made of letters, numbers, "-", "/", ":" and
// "_", and then harmless between the single quotes of an evaluated script; everything else is
// refused with the one text. The input is the name; when it is JSON text, the value it stands
// for is read too.
#include "bridge/ipc/json_reader.h"
#include "fuzz_input.h"
#include "plugins/event/event_name.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Whether `text` is well-formed UTF-8 with no character that could end or break a quoted
// script literal (a quote, a backslash, a line or paragraph separator, a control character).
bool safeInQuotes(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        auto const lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        char32_t c = length == 1 ? lead : lead & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto const next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3f);
        }
        static constexpr char32_t minimum[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (c < minimum[length] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            return false;
        if (c < 0x20 || c == 0x7f || c == '\'' || c == '"' || c == '\\' || c == 0x2028 || c == 0x2029)
            return false;
        i += length;
    }
    return true;
}

}

std::vector<std::string> quorvel::fuzz::seeds()
{
    return { "resize", "quorvel://close-requested", "a-b/c:d_e", "Ereignis_Größe", "событие", "事件", "हिन्दी",
        "٣٤٥", "\"resize\"",
        // Near misses.
        "my event", "it's", "a\u2028b", "emoji😀", "\xc3", "a\u00a0b", "5" };
}

std::vector<char const*> quorvel::fuzz::stages()
{
    return { quorvel::fuzz::kAccepted, quorvel::fuzz::kRefused };
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace quorvel::plugins::event;
    std::string const text(reinterpret_cast<char const*>(data), size);
    bool const valid = isValidEventName(text);
    if (valid && !safeInQuotes(text))
        __builtin_trap();
    auto const read = readEventName(nlohmann::json(text));
    if (read.has_value() != valid || (read && *read != text) || (!read && read.error().message != kInvalidEventNameMessage))
        __builtin_trap();
    if (auto json = quorvel::bridge::parseJson(text)) {
        auto const value = readEventName(*json);
        if (value.has_value() != (json->is_string() && isValidEventName(json->get_ref<std::string const&>())))
            __builtin_trap();
    }
    quorvel::fuzz::reached(valid ? quorvel::fuzz::kAccepted : quorvel::fuzz::kRefused);
    return 0;
}
