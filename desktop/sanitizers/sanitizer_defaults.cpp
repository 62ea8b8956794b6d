// Linked into every executable of a sanitised build (QUORVEL_SANITIZE): the options the
// sanitisers start with, so that a test run needs no environment of its own. Options given in
// ASAN_OPTIONS, LSAN_OPTIONS or UBSAN_OPTIONS still take precedence.

// GLib's slice allocator hands out blocks carved from chunks it keeps for good, so LeakSanitizer
// would never see a forgotten GObject, GList or GHashTable. It is told to allocate with malloc
// before any library constructor makes the first slice: an executable's pre-initialisation
// functions run before those (and before the C library takes the environment, so G_SLICE cannot
// be set from here; a G_SLICE given to the process still wins). Weak, as not every executable
// links GLib; this file does not include GLib's headers, so the declaration is written out.
extern "C" [[gnu::weak]] void g_slice_set_config(int key, long value);

namespace {

constexpr int sliceConfigAlwaysMalloc = 1; // G_SLICE_CONFIG_ALWAYS_MALLOC

void allocateSlicesWithMalloc(int, char**, char**)
{
    if (g_slice_set_config)
        g_slice_set_config(sliceConfigAlwaysMalloc, 1);
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const preinitSlices)(int, char**, char**) = allocateSlicesWithMalloc;

}

extern "C" {

char const* __asan_default_options()
{
    // The system libraries are built without frame pointers, so the fast unwinder stops at the
    // first of their frames: an allocation made through g_malloc would show no caller of ours,
    // and no suppression could name the library function that owns it.
    return "detect_leaks=1:fast_unwind_on_malloc=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
           ":detect_invalid_pointer_pairs=1:halt_on_error=1:abort_on_error=0";
}

char const* __ubsan_default_options()
{
    // The suppressions file sits in the source tree; its path is given when this file is built.
    return "print_stacktrace=1:halt_on_error=1:suppressions=\"" QUORVEL_UNDEFINED_BEHAVIOUR_SUPPRESSIONS "\"";
}

char const* __lsan_default_options()
{
    // The table of suppressions used would be the one line a clean run adds to standard error.
    return "print_suppressions=0";
}

// Leaks that belong to the system libraries, each named by a function that owns the allocation
// and calls no code of ours, so that nothing allocated on our behalf (through g_malloc,
// g_object_new, a signal or the main loop) matches; desktop/tests/sanitizers/ checks that a leak of
// ours made through GLib is still reported. A suppressed block's own pointers count as live, so
// what it holds is not reported either.
char const* __lsan_default_suppressions()
{
    return
        // fontconfig keeps each pattern's elements at an offset from the pattern rather than by
        // pointer, so every pattern Pango and cairo cache looks leaked. It calls no code of ours,
        // and its frames often have no name, so the library is named.
        "leak:libfontconfig.so\n"
        // The JavaScriptCore context WebKit keeps in this process to hand script results over:
        // what its global object sets up is held through JavaScriptCore's per-thread tables and
        // collected heap, where LeakSanitizer does not look.
        "leak:JSC::JSGlobalObject::init\n"
        // What a system library's constructor allocates, such as GLib's first quark table, which
        // it never frees once outgrown, as lock-free readers may still hold it. Our own static
        // constructors run from the C library's start-up, not from the dynamic loader's.
        "leak:_dl_init\n"
        // Four small objects of WebKit's left in a reference cycle by constructing a web view,
        // allocated in WebKit frames without names: the function of ours that only constructs the
        // view is named (platform/gtk/gtk_web_view.cpp).
        "leak:constructWebKitWebView\n"
        // The reply GTK's session-manager client gets from its synchronous call when the session
        // ends, which it never frees (we make no synchronous proxy calls).
        "leak:g_dbus_proxy_call_sync\n"
        // The client path GTK's session-manager client keeps, freed only when the session ends,
        // allocated in GTK frames without names: the function of ours that only registers the
        // application is named (platform/gtk/gtk_single_instance.cpp).
        "leak:registerGtkApplication\n"
        // The accessibility bridge GTK loads once (unless it is turned off): its connection to
        // the accessibility bus and the messages read on it while registering.
        "leak:atk_bridge_adaptor_init\n"
        // The error reply libdbus makes up for a call the accessibility bridge sends once its
        // bus has gone, which the bridge never frees (we use GDBus, not libdbus).
        "leak:dbus_message_new_error\n";
}

}
