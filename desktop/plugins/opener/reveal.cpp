#include "plugins/opener/reveal.h"

#include "plugins/opener/child_process.h"

#include <gio/gio.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace quorvel::plugins::opener {

namespace {

constexpr char kFileManagerName[] = "org.freedesktop.FileManager1";
constexpr char kFileManagerPath[] = "/org/freedesktop/FileManager1";
// Long enough for a file manager that the bus starts on demand.
constexpr int kFileManagerTimeoutMs = 20000;

Result<void> showItemsInFileManager(std::vector<std::string> const& uris)
{
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        return fail(error->message);

    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (auto const& uri : uris)
        g_variant_builder_add(&items, "s", uri.c_str());
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(bus, kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems",
        g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, &error);
    if (!reply)
        return fail(error->message);
    return {};
}

std::string containingFolder(std::string const& canonicalPath)
{
    auto const slash = canonicalPath.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : canonicalPath.substr(0, slash);
}

}

Result<std::vector<std::string>> canonicalPaths(std::span<std::string const> paths)
{
    std::vector<std::string> canonical;
    canonical.reserve(paths.size());
    for (auto const& path : paths) {
        // The system would see the name cut at the NUL: another file than the one asked for.
        if (path.find('\0') != std::string::npos)
            return fail("a path contains a NUL character: " + systemErrorText(EINVAL));
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
        if (!resolved)
            return fail(systemErrorText(errno));
        canonical.emplace_back(resolved.get());
    }
    return canonical;
}

Result<std::vector<std::string>> fileUris(std::span<std::string const> absolutePaths)
{
    std::vector<std::string> uris;
    uris.reserve(absolutePaths.size());
    for (auto const& path : absolutePaths) {
        g_autoptr(GError) error = nullptr;
        g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
        if (!uri)
            return fail(error->message);
        uris.emplace_back(uri);
    }
    return uris;
}

Result<Revealed> revealItems(std::span<std::string const> paths, LauncherPrograms const& programs)
{
    if (paths.empty())
        return Revealed::Nothing;
    auto canonical = canonicalPaths(paths);
    if (!canonical)
        return std::unexpected(canonical.error());
    auto uris = fileUris(*canonical);
    if (!uris)
        return std::unexpected(uris.error());
    if (showItemsInFileManager(*uris))
        return Revealed::InFileManager;
    // Without a file manager on the bus (no session bus, none installed, or one that failed),
    // the folder of the first item is the closest the desktop's launcher can come.
    if (auto opened = launch(programs, TargetKind::Path, containingFolder(canonical->front()), std::nullopt); !opened)
        return std::unexpected(opened.error());
    return Revealed::FirstItemsFolder;
}

}
