#include "shell/context_menu.h"

#include <algorithm>
#include <array>
#include <span>

namespace quorvel::shell {

namespace {

// The same schemes, written the same way, as the opener's global scope ("http://*", …): what a
// page may not open by itself, the user may open by hand, and nothing else.
constexpr std::array<std::string_view, 4> kLinkPrefixes { "http://", "https://", "mailto:", "tel:" };
constexpr std::array<std::string_view, 2> kImagePrefixes { "http://", "https://" };

bool startsWithAny(std::string_view address, std::span<std::string_view const> prefixes)
{
    return std::ranges::any_of(prefixes, [address](std::string_view prefix) { return address.starts_with(prefix); });
}

bool isSeparator(ContextMenuEntry const& entry, ContextMenuRequest const& request)
{
    auto const* engine = std::get_if<EngineItemAt>(&entry);
    return engine && request.items[engine->index] == EngineMenuItem::Separator;
}

std::optional<OpenInBrowser> offer(bool offered, OpenInBrowser::Target target, std::optional<std::string> const& address,
    bool (*qualifies)(std::string_view))
{
    if (!offered || !address || !qualifies(*address))
        return std::nullopt;
    return OpenInBrowser { target, *address };
}

}

bool keepsEngineItem(EngineMenuItem item)
{
    switch (item) {
    case EngineMenuItem::Separator:
    case EngineMenuItem::OpenLink:
    case EngineMenuItem::CopyLinkAddress:
    case EngineMenuItem::CopyImage:
    case EngineMenuItem::CopyImageAddress:
    case EngineMenuItem::Other:
        return true;
    case EngineMenuItem::OpenLinkInNewWindow:
    case EngineMenuItem::DownloadLink:
    case EngineMenuItem::OpenImageInNewWindow:
    case EngineMenuItem::DownloadImage:
    case EngineMenuItem::OpenFrameInNewWindow:
    case EngineMenuItem::OpenVideoInNewWindow:
    case EngineMenuItem::OpenAudioInNewWindow:
    case EngineMenuItem::DownloadVideo:
    case EngineMenuItem::DownloadAudio:
        return false;
    }
    return false;
}

bool linkOpensInBrowser(std::string_view address)
{
    return startsWithAny(address, kLinkPrefixes);
}

bool imageOpensInBrowser(std::string_view address)
{
    return startsWithAny(address, kImagePrefixes);
}

ContextMenuPlan planContextMenu(ContextMenuRequest const& request, DesktopHandler handler)
{
    // Only a menu the user opened may carry these items: the addresses came from the page, and a
    // menu built any other way could hand them on without the user having asked for a menu.
    bool const offered = request.trigger != ContextMenuTrigger::Other && handler == DesktopHandler::Available;
    // The engine keeps the last menu it built and shows it when a page cancels the user's own
    // contextmenu event, so a page that first dispatched a contextmenu event of its own over a
    // link or an image of its choosing gets that menu shown at the user's click. Its addresses
    // are then not those under the pointer, and it offers nothing to open.
    bool const byPointer = request.trigger == ContextMenuTrigger::SecondaryButton;
    bool const linkPointed = !byPointer || request.target.linkAddress == request.underPointer.linkAddress;
    bool const imagePointed = !byPointer || request.target.imageAddress == request.underPointer.imageAddress;
    auto link = offer(offered && linkPointed, OpenInBrowser::Target::Link, request.target.linkAddress, linkOpensInBrowser);
    auto image = offer(offered && imagePointed, OpenInBrowser::Target::Image, request.target.imageAddress, imageOpensInBrowser);

    ContextMenuPlan plan;
    auto const has = [&request](EngineMenuItem item) { return std::ranges::find(request.items, item) != request.items.end(); };
    auto const place = [&plan](std::optional<OpenInBrowser>& item) {
        plan.emplace_back(std::move(*item));
        item.reset();
    };
    if (link && !has(EngineMenuItem::OpenLinkInNewWindow))
        place(link);
    if (image && !has(EngineMenuItem::OpenImageInNewWindow))
        place(image);
    for (std::size_t index = 0; index < request.items.size(); ++index) {
        auto const item = request.items[index];
        if (item == EngineMenuItem::OpenLinkInNewWindow && link)
            place(link);
        else if (item == EngineMenuItem::OpenImageInNewWindow && image)
            place(image);
        else if (keepsEngineItem(item))
            plan.emplace_back(EngineItemAt { index });
    }

    ContextMenuPlan tidy;
    for (auto& entry : plan) {
        if (isSeparator(entry, request) && (tidy.empty() || isSeparator(tidy.back(), request)))
            continue;
        tidy.push_back(std::move(entry));
    }
    while (!tidy.empty() && isSeparator(tidy.back(), request))
        tidy.pop_back();
    return tidy;
}

std::string_view openInBrowserLabel(OpenInBrowser::Target target)
{
    switch (target) {
    case OpenInBrowser::Target::Link:
        return "Open Link in _Browser";
    case OpenInBrowser::Target::Image:
        return "Open Image in B_rowser";
    }
    return {};
}

}
