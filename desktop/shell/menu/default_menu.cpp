/*
 * Builds the menu an application starts from, made up of predefined items under six submenus, with
 * the package supplying the first title and the About details. The menu is put together on the
 * main thread: a caller already there gets it directly, and any other caller posts the work and
 * waits for the result.
 */
#include "shell/menu/default_menu.h"

#include "bridge/menu/menu_identifier.h"

#include <future>

namespace quorvel::shell {

namespace {

using namespace bridge;

Menu buildOnMainThread(std::string const& applicationName, PackageInfo const& package)
{
    using enum PredefinedMenuItemKind;
    auto item = [&](PredefinedMenuItemKind kind) { return createPredefinedMenuItem(kind, applicationName); };

    Menu menu;
    menu.id = nextMenuIdentifier();
    auto add = [&](Submenu submenu) { menu.items.push_back(MenuItem { std::move(submenu) }); };
    add(createSubmenu(package.name, {
        createPredefinedMenuItem(About, applicationName, { .about = aboutMetadataOf(package) }),
        item(Separator),
        item(Services),
        item(Separator),
        item(Hide),
        item(HideOthers),
        item(Separator),
        item(Quit),
    }));
    add(createSubmenu("File", { item(CloseWindow) }));
    add(createSubmenu("Edit", {
        item(Undo),
        item(Redo),
        item(Separator),
        item(Cut),
        item(Copy),
        item(Paste),
        item(SelectAll),
    }));
    add(createSubmenu("View", { item(FullScreen) }));
    // This submenu and Help carry fixed identifiers, unlike the others, so that they can be
    // recognised by them; keep the identifiers when changing titles or items.
    add(createSubmenu("Window", {
        item(Minimize),
        item(Maximize),
        item(Separator),
        item(CloseWindow),
    }, std::string(kWindowMenuIdentifier)));
    add(createSubmenu("Help", std::vector<PredefinedMenuItem> {}, std::string(kHelpMenuIdentifier)));
    return menu;
}

}

bridge::AboutMetadata aboutMetadataOf(PackageInfo const& package)
{
    bridge::AboutMetadata about;
    about.name = package.name;
    about.version = package.version.toString();
    return about;
}

bridge::Menu buildDefaultMenu(Platform& platform, PackageInfo const& package)
{
    if (platform.isMainThread())
        return buildOnMainThread(platform.applicationName(), package);

    // Blocks until the main thread has run the task, so the main thread must not be waiting for
    // the caller. The wait also keeps the locals and arguments that the task captures by reference
    // alive while it builds the menu.
    std::promise<bridge::Menu> built;
    auto menu = built.get_future();
    platform.postToMainThread([&] { built.set_value(buildOnMainThread(platform.applicationName(), package)); });
    return menu.get();
}

}
