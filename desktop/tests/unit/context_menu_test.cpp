/*
 * Checks which entries a web view's context menu ends up with and which addresses may leave for
 * the desktop's browser. The table tests build a request, usually with menuFor, run
 * planContextMenu on it and compare the plan, flattened to one line by render, with an expected
 * string. The address rules are then tested alone, and last through a WebView, where setting a
 * handler changes both the menu and what openInBrowser does. The expected strings are spelled with
 * the names and prefixes of nameOf and render, so a change to either means changing the tables
 * too.
 */
#include "shell/context_menu.h"
#include "shell/web_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::shell {
namespace {

using Item = EngineMenuItem;
using Trigger = ContextMenuTrigger;

// Having no default label lets a compiler that warns about unhandled enumerators point here when
// the engine's list grows. The names appear verbatim in the expected plans below.
char const* nameOf(Item item)
{
    switch (item) {
    case Item::Separator: return "-";
    case Item::OpenLink: return "OpenLink";
    case Item::OpenLinkInNewWindow: return "OpenLinkInNewWindow";
    case Item::DownloadLink: return "DownloadLink";
    case Item::CopyLinkAddress: return "CopyLinkAddress";
    case Item::OpenImageInNewWindow: return "OpenImageInNewWindow";
    case Item::DownloadImage: return "DownloadImage";
    case Item::CopyImage: return "CopyImage";
    case Item::CopyImageAddress: return "CopyImageAddress";
    case Item::OpenFrameInNewWindow: return "OpenFrameInNewWindow";
    case Item::OpenVideoInNewWindow: return "OpenVideoInNewWindow";
    case Item::OpenAudioInNewWindow: return "OpenAudioInNewWindow";
    case Item::DownloadVideo: return "DownloadVideo";
    case Item::DownloadAudio: return "DownloadAudio";
    case Item::Other: return "Other";
    }
    return "?";
}

// The plan as one line: the engine's items by name, the shell's as "link:" or "image:" and the address.
std::string render(ContextMenuPlan const& plan, ContextMenuRequest const& request)
{
    std::string text;
    for (auto const& entry : plan) {
        // The space goes before every entry but the first, so an empty plan renders as an empty
        // string, which the case with nothing left but separators relies on.
        if (!text.empty())
            text += " ";
        if (auto const* engine = std::get_if<EngineItemAt>(&entry)) {
            // An engine entry holds only an index, so the plan can be read only beside the request
            // it was made from. An index past the end makes at() throw and fails the test instead
            // of reading stray memory.
            text += nameOf(request.items.at(engine->index));
        } else {
            auto const& added = std::get<OpenInBrowser>(entry);
            // The parentheses are needed because + binds tighter than ?:. Without them the address
            // would join only the image prefix and a link would render as a bare "link:".
            text += (added.target == OpenInBrowser::Target::Link ? "link:" : "image:") + added.address;
        }
    }
    return text;
}

// The engine's menus as WebKitGTK builds them for a link, an image inside a link, a video and
// the page itself.
std::vector<Item> const kLinkMenu { Item::OpenLink, Item::OpenLinkInNewWindow, Item::DownloadLink, Item::CopyLinkAddress };
// The separator parts the link items from the image items, so the cases can show that each added
// entry lands in its own group.
std::vector<Item> const kImageLinkMenu { Item::OpenLink, Item::OpenLinkInNewWindow, Item::DownloadLink, Item::CopyLinkAddress, Item::Separator,
    Item::OpenImageInNewWindow, Item::DownloadImage, Item::CopyImage, Item::CopyImageAddress };
// Once the video's new-window and download items are dropped, both separators still have an item
// on either side and stay: Other Other - Other - Other.
std::vector<Item> const kVideoMenu { Item::Other, Item::Other, Item::Separator, Item::OpenVideoInNewWindow, Item::Other, Item::DownloadVideo,
    Item::Separator, Item::Other };
// Dropping the last item leaves the separator at the end, where it has to go as well.
std::vector<Item> const kFramePageMenu { Item::Other, Item::Other, Item::Separator, Item::OpenFrameInNewWindow };

// A menu built for `link` and `image`, with the pointer over them.
ContextMenuRequest menuFor(Trigger trigger, std::vector<Item> items, std::optional<std::string> link, std::optional<std::string> image)
{
    // The same target fills both places: what the menu was built for and what the pointer is over.
    // Cases where the two differ write the request out by hand.
    MenuTarget const target { std::move(link), std::move(image) };
    return { trigger, std::move(items), target, target };
}

// No new-window or download item is expected to survive. The shell's entry takes the place of the
// matching new-window item, or leads the menu when the engine gave none, link before image. It
// needs a handler, a right click or the Menu key, and an address that qualifies. A right click
// also needs the pointer to be over the same address, judged for link and image apart: over
// another link but the same picture, only the image entry appears. The Menu key asks nothing of
// the pointer.
TEST(ContextMenuTest, DropsWhatCannotWorkHereAndOffersTheBrowserOnlyForTheUsersOwnMenu)
{
    std::string const web = "https://example.org/a?b=c#d";
    std::string const picture = "http://example.org/p.png";
    struct Case {
        char const* what;
        ContextMenuRequest request;
        DesktopHandler handler;
        std::string plan;
    } const cases[] = {
        { "a link, right click", menuFor(Trigger::SecondaryButton, kLinkMenu, web, {}), DesktopHandler::Available,
            "OpenLink link:" + web + " CopyLinkAddress" },
        { "a link, Menu key", menuFor(Trigger::Key, kLinkMenu, "mailto:ada@example.org", {}), DesktopHandler::Available,
            "OpenLink link:mailto:ada@example.org CopyLinkAddress" },
        { "a tel link", menuFor(Trigger::SecondaryButton, kLinkMenu, "tel:+15550100", {}), DesktopHandler::Available,
            "OpenLink link:tel:+15550100 CopyLinkAddress" },
        { "an image in a link", menuFor(Trigger::SecondaryButton, kImageLinkMenu, web, picture), DesktopHandler::Available,
            "OpenLink link:" + web + " CopyLinkAddress - image:" + picture + " CopyImage CopyImageAddress" },
        { "an image in a javascript: link", menuFor(Trigger::SecondaryButton, kImageLinkMenu, "javascript:alert(1)", picture),
            DesktopHandler::Available, "OpenLink CopyLinkAddress - image:" + picture + " CopyImage CopyImageAddress" },
        { "a data: image in a link", menuFor(Trigger::SecondaryButton, kImageLinkMenu, web, "data:image/png;base64,AAAA"),
            DesktopHandler::Available, "OpenLink link:" + web + " CopyLinkAddress - CopyImage CopyImageAddress" },
        { "a javascript: link", menuFor(Trigger::SecondaryButton, kLinkMenu, "javascript:alert(1)", {}), DesktopHandler::Available,
            "OpenLink CopyLinkAddress" },
        { "a menu the engine built without the user's hand", menuFor(Trigger::Other, kImageLinkMenu, web, picture),
            DesktopHandler::Available, "OpenLink CopyLinkAddress - CopyImage CopyImageAddress" },
        { "no default handler on the desktop", menuFor(Trigger::SecondaryButton, kImageLinkMenu, web, picture), DesktopHandler::Missing,
            "OpenLink CopyLinkAddress - CopyImage CopyImageAddress" },
        { "a page's own earlier menu shown at a right click over nothing",
            { Trigger::SecondaryButton, kImageLinkMenu, { web, picture }, {} }, DesktopHandler::Available,
            "OpenLink CopyLinkAddress - CopyImage CopyImageAddress" },
        { "a page's own earlier menu shown at a right click over another link",
            { Trigger::SecondaryButton, kImageLinkMenu, { web, picture }, { "https://example.org/other", picture } }, DesktopHandler::Available,
            "OpenLink CopyLinkAddress - image:" + picture + " CopyImage CopyImageAddress" },
        { "the Menu key with the pointer elsewhere", { Trigger::Key, kLinkMenu, { web, {} }, {} }, DesktopHandler::Available,
            "OpenLink link:" + web + " CopyLinkAddress" },
        { "an engine menu without its new-window items",
            menuFor(Trigger::SecondaryButton, { Item::CopyLinkAddress, Item::Separator, Item::CopyImage }, web, picture),
            DesktopHandler::Available, "link:" + web + " image:" + picture + " CopyLinkAddress - CopyImage" },
        { "an address but no link in the menu", menuFor(Trigger::SecondaryButton, {}, web, {}), DesktopHandler::Available, "link:" + web },
        { "a video: separators left alone neither lead, trail nor double", menuFor(Trigger::SecondaryButton, kVideoMenu, {}, {}),
            DesktopHandler::Available, "Other Other - Other - Other" },
        { "a page in a frame", menuFor(Trigger::SecondaryButton, kFramePageMenu, {}, {}), DesktopHandler::Available, "Other Other" },
        { "nothing left but separators",
            menuFor(Trigger::SecondaryButton, { Item::Separator, Item::DownloadAudio, Item::Separator, Item::OpenAudioInNewWindow, Item::Separator }, {}, {}),
            DesktopHandler::Available, "" },
        { "separators around dropped items",
            menuFor(Trigger::SecondaryButton,
                { Item::Separator, Item::Other, Item::Separator, Item::DownloadLink, Item::Separator, Item::Other, Item::Separator }, {}, {}),
            DesktopHandler::Available, "Other - Other" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(render(planContextMenu(c.request, c.handler), c.request), c.plan) << c.what;
}

TEST(ContextMenuTest, OnlyWebAddressesAndMailAndTelephoneLinksGoToTheBrowser)
{
    struct Case {
        std::string address;
        bool link;
        bool image;
    } const cases[] = {
        { "http://example.org/", true, true },
        { "https://example.org/a b", true, true },
        { "mailto:ada@example.org", true, false },
        { "tel:+15550100", true, false },
        { "javascript:alert(1)", false, false },
        { "data:text/html,<b>x</b>", false, false },
        { "blob:https://example.org/0b8c", false, false },
        { "file:///etc/passwd", false, false },
        { "quorvel://localhost/index.html", false, false },
        { "ipc://localhost/greet", false, false },
        { "ftp://example.org/", false, false },
        { "about:blank", false, false },
        { "HTTPS://example.org/", false, false },
        { "https:example.org", false, false },
        { " https://example.org/", false, false },
        { "-https://example.org/", false, false },
        { "", false, false },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(linkOpensInBrowser(c.address), c.link) << c.address;
        EXPECT_EQ(imageOpensInBrowser(c.address), c.image) << c.address;
    }
}

TEST(ContextMenuTest, AWebViewOffersTheBrowserOnlyWithAHandlerAndHandsItOnlyQualifyingAddresses)
{
    WebView webView("main", "main");
    auto const request = menuFor(Trigger::SecondaryButton, kImageLinkMenu, "https://example.org/", "https://example.org/p.png");
    EXPECT_EQ(render(webView.contextMenu(request), request), "OpenLink CopyLinkAddress - CopyImage CopyImageAddress");
    // No handler is set yet, so this call must simply return. The address is missing from the list
    // checked at the end, so it is not kept for a later handler either.
    webView.openInBrowser({ OpenInBrowser::Target::Link, "https://example.org/" });

    std::vector<std::string> opened;
    webView.setDesktopOpenHandler([&opened](std::string const& address) { opened.push_back(address); });
    EXPECT_EQ(render(webView.contextMenu(request), request),
        "OpenLink link:https://example.org/ CopyLinkAddress - image:https://example.org/p.png CopyImage CopyImageAddress");

    // openInBrowser checks the address itself and does not rely on the menu having done so. Of
    // these five calls the first two arrive; mailto passes as a link but is refused as an image.
    webView.openInBrowser({ OpenInBrowser::Target::Link, "mailto:ada@example.org" });
    webView.openInBrowser({ OpenInBrowser::Target::Image, "https://example.org/p.png" });
    webView.openInBrowser({ OpenInBrowser::Target::Link, "javascript:alert(1)" });
    webView.openInBrowser({ OpenInBrowser::Target::Image, "mailto:ada@example.org" });
    webView.openInBrowser({ OpenInBrowser::Target::Image, "file:///etc/passwd" });
    EXPECT_EQ(opened, (std::vector<std::string> { "mailto:ada@example.org", "https://example.org/p.png" }));
}

}
}
