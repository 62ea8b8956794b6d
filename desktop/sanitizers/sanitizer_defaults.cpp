// Linked into every executable of a sanitised build (QUORVEL_SANITIZE): the options the
// sanitisers start with, so that a test run needs no environment of its own. Options given in
// ASAN_OPTIONS, LSAN_OPTIONS or UBSAN_OPTIONS still take precedence.

extern "C" {

char const* __asan_default_options()
{
    return "detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
           ":detect_invalid_pointer_pairs=1:halt_on_error=1:abort_on_error=0";
}

char const* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

// Leaks reported inside system libraries only, each for a reason that is not ours to fix:
// - GLib, GObject and GIO keep type registrations, quarks, the default main context, the worker
//   thread pool and the D-Bus connection singletons for the life of the process by design.
// - fontconfig and Pango cache the font configuration and font maps for the life of the process.
// - GTK, GDK and WebKitGTK keep their display, settings, theme and process-wide web context.
// - libdbus and AT-SPI keep their connection to the accessibility bus.
// - Mesa and the X libraries keep the GL dispatch and per-display state.
char const* __lsan_default_suppressions()
{
    return "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libfontconfig.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libwebkit2gtk-4.1.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n"
           "leak:libdbus-1.so\n"
           "leak:libatk-bridge-2.0.so\n"
           "leak:libatspi.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:libX11.so\n";
}

}
