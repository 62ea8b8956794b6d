// Leaks on purpose, from a callback of a GLib main loop as the application's code runs, one block
// made the way the named argument says: "g_malloc", "g_strdup", "g_object_new", or "none" to leak
// nothing. The tests beside it expect LeakSanitizer to report that block and fail the run, which
// it cannot do if a suppression hides allocations made through GLib on our behalf.

#include <glib-object.h>
#include <glib.h>

#include <cstdio>
#include <string_view>

namespace {

// Written and then forgotten, so that the block is unreachable by the time the process exits.
void* volatile g_lastBlock = nullptr;

[[gnu::noinline]] void leakThroughGMalloc()
{
    g_lastBlock = g_malloc(48);
}

[[gnu::noinline]] void leakThroughGStrdup()
{
    g_lastBlock = g_strdup("a string of ours that nobody frees");
}

[[gnu::noinline]] void leakThroughGObjectNew()
{
    g_lastBlock = g_object_new(G_TYPE_OBJECT, nullptr);
}

struct Run {
    std::string_view kind;
    GMainLoop* loop;
    bool known;
};

gboolean leakOnce(gpointer data)
{
    auto* run = static_cast<Run*>(data);
    run->known = true;
    if (run->kind == "g_malloc")
        leakThroughGMalloc();
    else if (run->kind == "g_strdup")
        leakThroughGStrdup();
    else if (run->kind == "g_object_new")
        leakThroughGObjectNew();
    else
        run->known = run->kind == "none";
    g_lastBlock = nullptr;
    g_main_loop_quit(run->loop);
    return G_SOURCE_REMOVE;
}

}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s g_malloc|g_strdup|g_object_new|none\n", argv[0]);
        return 2;
    }
    Run run { argv[1], g_main_loop_new(nullptr, FALSE), false };
    g_idle_add(leakOnce, &run);
    g_main_loop_run(run.loop);
    g_main_loop_unref(run.loop);
    if (!run.known) {
        std::fprintf(stderr, "unknown kind of leak: %s\n", argv[1]);
        return 2;
    }
    return 0;
}
