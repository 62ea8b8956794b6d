#pragma once

#include "core/error.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::shell {

// The items of the engine's own context menu that the shell decides on; the rest (history,
// editing, spelling, media controls, input methods) are Other and stay as they are.
enum class EngineMenuItem {
    Separator,
    OpenLink,
    OpenLinkInNewWindow,
    DownloadLink,
    CopyLinkAddress,
    OpenImageInNewWindow,
    DownloadImage,
    CopyImage,
    CopyImageAddress,
    OpenFrameInNewWindow,
    OpenVideoInNewWindow,
    OpenAudioInNewWindow,
    DownloadVideo,
    DownloadAudio,
    Other,
};

// What made the engine build its menu: a press of the pointer's secondary button, or a key (the
// Menu key, Shift+F10); Other is anything else, which the shell does not take for the user's hand.
enum class ContextMenuTrigger { SecondaryButton, Key, Other };

// The addresses of the link and the image at one place of the page.
struct MenuTarget {
    std::optional<std::string> linkAddress;
    std::optional<std::string> imageAddress;

    bool operator==(MenuTarget const&) const = default;
};

// The context menu the engine is about to show: its items, in order, the link and image it was
// built for (under the pointer, or at the focus for a key), and the link and image under the
// pointer as the engine last reported them while the pointer moved.
struct ContextMenuRequest {
    ContextMenuTrigger trigger = ContextMenuTrigger::Other;
    std::vector<EngineMenuItem> items;
    MenuTarget target;
    MenuTarget underPointer;
};

// An item of the shell's own that hands `address` to the desktop's default handler.
struct OpenInBrowser {
    enum class Target { Link, Image };
    Target target = Target::Link;
    std::string address;

    bool operator==(OpenInBrowser const&) const = default;
};

// An item of the engine's menu, by its position in the request.
struct EngineItemAt {
    std::size_t index = 0;

    bool operator==(EngineItemAt const&) const = default;
};

using ContextMenuEntry = std::variant<EngineItemAt, OpenInBrowser>;

// The menu as it is shown, top to bottom.
using ContextMenuPlan = std::vector<ContextMenuEntry>;

// Hands an address to the desktop's default handler, as the opener does for a URL without an
// application. Runs on a worker thread, since starting a program blocks.
using DesktopOpener = std::function<Result<void>(std::string const& address)>;

// Whether the desktop has a default handler that "Open … in Browser" items could hand to.
enum class DesktopHandler { Available, Missing };

// Whether an item of the engine's menu is shown. Every item that would open a second window or
// save a file is dropped: this application does neither, so they would do nothing.
bool keepsEngineItem(EngineMenuItem);

// Whether a link's or an image's address may be handed to the desktop's default handler: the
// schemes the opener's own scope allows for links (http, https, mailto, tel), web addresses only
// for images. The text is compared as the engine gives it (its schemes are lower-case).
bool linkOpensInBrowser(std::string_view address);
bool imageOpensInBrowser(std::string_view address);

// The engine's menu with its dropped items taken out, separators tidied (none first, last or
// twice in a row), and, when the user's own gesture built it and the desktop has a default
// handler, "Open Link in Browser" and "Open Image in Browser" for addresses that qualify, each
// in place of the engine's "in New Window" item of its kind (first in the menu without one). A
// menu opened with the pointer offers them only for the link and image under the pointer.
ContextMenuPlan planContextMenu(ContextMenuRequest const&, DesktopHandler);

// The text of an item of the shell's, with its mnemonic marked by "_".
std::string_view openInBrowserLabel(OpenInBrowser::Target);

}
