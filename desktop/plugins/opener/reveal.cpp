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

std::string containingFolder(std::string const& canonicalPath)
{
    auto const slash = canonicalPath.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : canonicalPath.substr(0, slash);
}

// One reveal between its steps; owned by whichever step runs next.
struct RevealRequest {
    bridge::PluginHost& host;
    LauncherPrograms programs;
    std::vector<std::string> canonical;
    std::vector<std::string> uris;
    RevealDone done;
};

// Without a file manager on the bus (no session bus, none installed, or one that failed), the
// folder of the first item is the closest the desktop's launcher can come.
void openFirstItemsFolder(std::unique_ptr<RevealRequest> request)
{
    auto& host = request->host;
    host.runOnWorker([request = std::move(request)]() mutable {
        auto opened = launch(request->programs, TargetKind::Path, containingFolder(request->canonical.front()), std::nullopt);
        if (!opened)
            return request->done(std::unexpected(opened.error()));
        request->done(Revealed::FirstItemsFolder);
    });
}

// GIO's callbacks are C: nothing may be thrown through them. A request dropped unanswered
// rejects its invocation.
template<typename Step>
void guarded(Step&& step) noexcept
{
    try {
        step();
    } catch (...) {
    }
}

void onShowItemsAnswered(GObject* bus, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
    guarded([&] {
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        if (reply)
            return request->done(Revealed::InFileManager);
        openFirstItemsFolder(std::move(request));
    });
}

void onBus(GObject*, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
    guarded([&] {
        g_autoptr(GError) error = nullptr;
        g_autoptr(GDBusConnection) bus = g_bus_get_finish(result, &error);
        if (!bus)
            return openFirstItemsFolder(std::move(request));
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        for (auto const& uri : request->uris)
            g_variant_builder_add(&items, "s", uri.c_str());
        g_dbus_connection_call(bus, kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems", g_variant_new("(ass)", &items, ""),
            nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, onShowItemsAnswered, request.release());
    });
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

void revealItems(bridge::PluginHost& host, std::vector<std::string> paths, LauncherPrograms programs, RevealDone done)
{
    if (paths.empty())
        return done(Revealed::Nothing);
    // Resolving symbolic links reads the file system, which may hang (a network mount): a worker
    // does it.
    host.runOnWorker([&host, paths = std::move(paths), programs = std::move(programs), done = std::move(done)]() mutable {
        auto canonical = canonicalPaths(paths);
        if (!canonical)
            return done(std::unexpected(canonical.error()));
        auto uris = fileUris(*canonical);
        if (!uris)
            return done(std::unexpected(uris.error()));
        auto request = std::make_unique<RevealRequest>(
            RevealRequest { host, std::move(programs), std::move(*canonical), std::move(*uris), std::move(done) });
        // The reply is delivered to the context the call was made from: the main loop's.
        host.postToMainThread([request = std::move(request)]() mutable {
            g_bus_get(G_BUS_TYPE_SESSION, nullptr, onBus, request.release());
        });
    });
}

}
