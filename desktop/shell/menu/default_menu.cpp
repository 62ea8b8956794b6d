#include "shell/menu/default_menu.h"

#include "shell/menu/menu_identifier.h"

#include <future>

namespace quorvel::shell {

namespace {

Menu buildOnMainThread(std::string const& applicationName, PackageInfo const& package)
{
    using enum PredefinedMenuItemKind;
    auto item = [&](PredefinedMenuItemKind kind) { return createPredefinedMenuItem(kind, applicationName); };

    Menu menu;
    menu.id = nextMenuIdentifier();
    menu.submenus.push_back(createSubmenu(package.name, {
        createPredefinedMenuItem(About, applicationName, { .about = aboutMetadataOf(package) }),
        item(Separator),
        item(Services),
        item(Separator),
        item(Hide),
        item(HideOthers),
        item(Separator),
        item(Quit),
    }));
    menu.submenus.push_back(createSubmenu("File", { item(CloseWindow) }));
    menu.submenus.push_back(createSubmenu("Edit", {
        item(Undo),
        item(Redo),
        item(Separator),
        item(Cut),
        item(Copy),
        item(Paste),
        item(SelectAll),
    }));
    menu.submenus.push_back(createSubmenu("View", { item(FullScreen) }));
    menu.submenus.push_back(createSubmenu("Window", {
        item(Minimize),
        item(Maximize),
        item(Separator),
        item(CloseWindow),
    }, std::string(kWindowMenuIdentifier)));
    menu.submenus.push_back(createSubmenu("Help", {}, std::string(kHelpMenuIdentifier)));
    return menu;
}

}

AboutMetadata aboutMetadataOf(PackageInfo const& package)
{
    AboutMetadata about;
    about.name = package.name;
    about.version = package.version.toString();
    return about;
}

Menu buildDefaultMenu(Platform& platform, PackageInfo const& package)
{
    if (platform.isMainThread())
        return buildOnMainThread(platform.applicationName(), package);

    std::promise<Menu> built;
    auto menu = built.get_future();
    platform.postToMainThread([&] { built.set_value(buildOnMainThread(platform.applicationName(), package)); });
    return menu.get();
}

}
