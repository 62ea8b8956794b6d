/*
 * Turns icon pixels and menu labels into the forms the bus wants, sizes an icon for the resource
 * table's accounts, and hands its release to the main thread.
 */
#include "plugins/tray/tray_icon.h"

namespace quorvel::plugins::tray {

TrayIconResource::~TrayIconResource()
{
    // The resource may be let go on any thread; the item showing the icon is main-thread state.
    m_poster.post([icon = std::move(m_icon)]() mutable { icon.reset(); });
}

std::size_t TrayIconResource::byteSize() const
{
    auto const& state = m_icon->state();
    // The pixels count twice because a copy is made for the bus: a 16 by 16 icon holds 1024 bytes
    // and counts 2048.
    return sizeof(TrayIcon) + sizeof(TrayIconState) + state.id.size() + state.title.size() + state.tooltip.size()
        + (state.icon ? state.icon->rgba.size() * 2 : 0) + (state.tempDirPath ? state.tempDirPath->size() : 0);
}

std::vector<std::uint8_t> networkOrderArgb(WindowIcon const& icon)
{
    std::vector<std::uint8_t> argb(icon.rgba.size());
    // Bytes left over after the last whole pixel are not read; their places stay zero.
    for (std::size_t at = 0; at + 3 < icon.rgba.size(); at += 4) {
        argb[at] = icon.rgba[at + 3];
        argb[at + 1] = icon.rgba[at];
        argb[at + 2] = icon.rgba[at + 1];
        argb[at + 3] = icon.rgba[at + 2];
    }
    return argb;
}

std::string dbusMenuLabel(std::string_view text)
{
    std::string label;
    label.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        auto const c = text[at];
        if (c == '&') {
            if (at + 1 < text.size() && text[at + 1] == '&') {
                label += '&';
                ++at;
            } else if (at + 1 < text.size()) {
                // A single "&" ending the text marks nothing and is dropped: "Save&" becomes
                // "Save".
                label += '_';
            }
        } else if (c == '_') {
            label += "__";
        } else {
            label += c;
        }
    }
    return label;
}

}
