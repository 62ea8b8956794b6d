/*
 * Pins the path functions, the lookup of base directories and the plugin that offers both as
 * commands. The functions work on text alone and are checked by tables of inputs and results. Base
 * directories are resolved through an environment of callbacks, so the tests supply variables and
 * the contents of user-dirs.dirs from maps instead of the machine's own. The plugin is set up
 * against a recording setup that keeps its command table and page scripts; invocations then go
 * through that table, and their answers are read once the main-thread queue has run.
 */
#include "bridge/command_catalogue.h"
#include "plugins/path/base_directories.h"
#include "plugins/path/path_arithmetic.h"
#include "plugins/path/path_plugin.h"
#include "tests/unit/main_thread_queue.h"

#include <gtest/gtest.h>

#include <map>

namespace quorvel::plugins::path {

namespace {

// One input and what the five functions make of it. Each function gets the raw path, not the
// normalized one, so "/a//b///c" has the dirname "/a//b" with its doubled slash kept.
struct PathCase {
    std::string_view path;
    std::string_view normalized;
    std::string_view dirname;
    std::string_view basename;
    std::string_view extname;
    bool absolute;
};

}

TEST(PathArithmetic, NormalizeDirnameBasenameExtnameIsAbsolute)
{
    // In normalize a ".." cancels the name before it: "a/../.." loses "a" and keeps the second
    // "..". A relative path may climb above its start, but at the root ".." is dropped, so "/../a"
    // gives "/a". A trailing slash survives, even in "a/../", which becomes "./". For extname a
    // dot that opens the name does not count, so ".bashrc" has no extension, while "name." has the
    // extension ".".
    PathCase const cases[] = {
        { "", ".", ".", "", "", false },
        { "/", "/", "/", "", "", true },
        { "//", "/", "/", "", "", true },
        { ".", ".", ".", ".", "", false },
        { "..", "..", ".", "..", "", false },
        { "a", "a", ".", "a", "", false },
        { "a/", "a/", ".", "a", "", false },
        { "/a/b/c", "/a/b/c", "/a/b", "c", "", true },
        { "/a/b/c/", "/a/b/c/", "/a/b", "c", "", true },
        { "/a//b///c", "/a/b/c", "/a//b", "c", "", true },
        { "a/./b/../c", "a/c", "a/./b/..", "c", "", false },
        { "../../a", "../../a", "../..", "a", "", false },
        { "a/../..", "..", "a/..", "..", "", false },
        { "/../a", "/a", "/..", "a", "", true },
        { "/a/..", "/", "/a", "..", "", true },
        { "./", "./", ".", ".", "", false },
        { "a/..", ".", "a", "..", "", false },
        { "a/../", "./", "a", "..", "", false },
        { "file.txt", "file.txt", ".", "file.txt", ".txt", false },
        { "/x/archive.tar.gz", "/x/archive.tar.gz", "/x", "archive.tar.gz", ".gz", true },
        { ".bashrc", ".bashrc", ".", ".bashrc", "", false },
        { "/x/.bashrc.d/", "/x/.bashrc.d/", "/x", ".bashrc.d", ".d", true },
        { "name.", "name.", ".", "name.", ".", false },
        { "...", "...", ".", "...", ".", false },
        { "/dir.d/file", "/dir.d/file", "/dir.d", "file", "", true },
        // Names are bytes between separators, whatever the script.
        { "/home/jürgen/Bilder/größe.jpeg", "/home/jürgen/Bilder/größe.jpeg", "/home/jürgen/Bilder", "größe.jpeg", ".jpeg", true },
        { "写真/../文書/レポート.文書", "文書/レポート.文書", "写真/../文書", "レポート.文書", ".文書", false },
        { "\xff\xfe/x.\xff", "\xff\xfe/x.\xff", "\xff\xfe", "x.\xff", ".\xff", false },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(normalize(c.path), c.normalized) << c.path;
        EXPECT_EQ(dirname(c.path), c.dirname) << c.path;
        EXPECT_EQ(basename(c.path), c.basename) << c.path;
        EXPECT_EQ(extname(c.path), c.extname) << c.path;
        EXPECT_EQ(isAbsolute(c.path), c.absolute) << c.path;
    }
}

TEST(PathArithmetic, BasenameDropsAMatchingSuffixOnly)
{
    // The suffix is plain text and need not start at a dot: "html" leaves "b.". It is taken off
    // once, so "aaa" without "a" is "aa", and it stays when it is the whole name, as with ".html".
    // Trailing slashes go before the comparison, which is why "/a/b.html/" still gives "b".
    struct Case {
        std::string_view path;
        std::string_view suffix;
        std::string_view basename;
    } const cases[] = {
        { "/a/b.html", ".html", "b" },
        { "/a/b.html/", ".html", "b" },
        { "/a/b.html", "html", "b." },
        { "/a/b.html", ".htm", "b.html" },
        { "/a/.html", ".html", ".html" },
        { "/a/x.html", "x.html", "x.html" },
        { "aaa", "a", "aa" },
        { "/", "/", "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(basename(c.path, c.suffix), c.basename) << c.path << " " << c.suffix;
}

TEST(PathArithmetic, JoinAndResolve)
{
    // The two differ on absolute parts and trailing slashes. join glues the non-empty parts
    // together and normalizes, so "/a" and "/b" give "/a/b"; resolve starts afresh at the last
    // absolute part and gives "/b". join keeps a final slash and resolve drops it. For "a",
    // "../..", "b", resolve goes from /work/dir/a up two levels to /work and ends at /work/b.
    struct Case {
        std::vector<std::string> parts;
        std::string_view joined;
        std::string_view resolved;
    } const cases[] = {
        { {}, ".", "/work/dir" },
        { { "" }, ".", "/work/dir" },
        { { "", "" }, ".", "/work/dir" },
        { { "a", "b" }, "a/b", "/work/dir/a/b" },
        { { "a", "", "b/" }, "a/b/", "/work/dir/a/b" },
        { { "a", "../..", "b" }, "../b", "/work/b" },
        { { "/a", "/b" }, "/a/b", "/b" },
        { { "/a", "b", "../c/" }, "/a/c/", "/a/c" },
        { { "..", "..", "..", ".." }, "../../../..", "/" },
        { { "x", "/", "y" }, "x/y", "/y" },
        { { "ü", "ß" }, "ü/ß", "/work/dir/ü/ß" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(join(c.parts), c.joined) << testing::PrintToString(c.parts);
        EXPECT_EQ(resolve(c.parts, "/work/dir"), c.resolved) << testing::PrintToString(c.parts);
    }
    // The base is used as given: a relative one yields a relative result, and an empty one adds
    // nothing.
    std::vector<std::string> const relative { "a" };
    EXPECT_EQ(resolve(relative, "rel/dir"), "rel/dir/a");
    EXPECT_EQ(resolve(relative, ""), "a");
}

TEST(BaseDirectories, FollowXdgAndTheBundleIdentifier)
{
    // The transparent std::less<> lets find() take a string_view without building a string. The
    // slash that ends HOME is deliberate input: Home returns it unchanged, while paths built below
    // it must not double it. The relative cache path must be ignored in favour of the default
    // under HOME.
    std::map<std::string, std::string, std::less<>> variables {
        { "HOME", "/home/ada/" },
        { "XDG_CONFIG_HOME", "/cfg" },
        { "XDG_CACHE_HOME", "relative/ignored" },
        { "XDG_RUNTIME_DIR", "/run/user/1000" },
    };
    // The file is found through XDG_CONFIG_HOME, and its lines each try a parsing rule. $HOME is
    // expanded, an escaped quote is unescaped, indentation is allowed and a comment is skipped.
    // The relative picture path is rejected, the longer name XDG_PICTURES_DIRX must not be taken
    // for XDG_PICTURES_DIR, and the later of two template lines wins.
    std::map<std::string, std::string> files {
        { "/cfg/user-dirs.dirs", "# comment\nXDG_MUSIC_DIR=\"$HOME/Musik\"\nXDG_DOCUMENTS_DIR=\"/data/Dokumente\"\n"
                                 "XDG_DOWNLOAD_DIR=\"$HOME\"\n  XDG_VIDEOS_DIR=\"$HOME/Vid\\\"eos\"\nXDG_PICTURES_DIR=relative\n"
                                 "XDG_PICTURES_DIRX=\"/nope\"\nXDG_TEMPLATES_DIR=\"$HOME/a\"\nXDG_TEMPLATES_DIR=\"$HOME/b\"\n" },
    };
    // Both callbacks capture the maps by reference, so the edits to the variables further down
    // take effect without a new environment.
    BaseDirectoryEnvironment environment {
        .variable = [&](std::string_view name) -> std::optional<std::string> {
            auto found = variables.find(name);
            return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
        },
        .readFile = [&](std::string const& path) -> std::optional<std::string> {
            auto found = files.find(path);
            return found == files.end() ? std::nullopt : std::optional<std::string>(found->second);
        },
        .executableDirectory = "/opt/quorvel/bin",
        .bundleIdentifier = "com.example.app",
    };
    // Config follows its variable, while Data has none set and falls back to .local/share under
    // HOME. Executable is the user's own .local/bin; the program's directory is what Resource
    // returns. The App directories append the bundle identifier to their base, and AppLog adds
    // "logs" below the local data one.
    struct Case {
        BaseDirectory directory;
        std::string_view expected;
    } const cases[] = {
        { BaseDirectory::Home, "/home/ada/" },
        { BaseDirectory::Config, "/cfg" },
        { BaseDirectory::Cache, "/home/ada/.cache" },
        { BaseDirectory::Data, "/home/ada/.local/share" },
        { BaseDirectory::LocalData, "/home/ada/.local/share" },
        { BaseDirectory::Font, "/home/ada/.local/share/fonts" },
        { BaseDirectory::Executable, "/home/ada/.local/bin" },
        { BaseDirectory::Runtime, "/run/user/1000" },
        { BaseDirectory::Temp, "/tmp" },
        { BaseDirectory::Audio, "/home/ada/Musik" },
        { BaseDirectory::Document, "/data/Dokumente" },
        { BaseDirectory::Download, "/home/ada/" },
        { BaseDirectory::Video, "/home/ada/Vid\"eos" },
        { BaseDirectory::Template, "/home/ada/b" },
        { BaseDirectory::Desktop, "/home/ada/Desktop" },
        { BaseDirectory::Resource, "/opt/quorvel/bin" },
        { BaseDirectory::AppConfig, "/cfg/com.example.app" },
        { BaseDirectory::AppData, "/home/ada/.local/share/com.example.app" },
        { BaseDirectory::AppLocalData, "/home/ada/.local/share/com.example.app" },
        { BaseDirectory::AppCache, "/home/ada/.cache/com.example.app" },
        { BaseDirectory::AppLog, "/home/ada/.local/share/com.example.app/logs" },
    };
    for (auto const& c : cases) {
        auto resolved = resolveBaseDirectory(c.directory, environment);
        // Stops at a failed lookup, because the next line dereferences the result. The error
        // message is evaluated only when the assertion fails.
        ASSERT_TRUE(resolved) << static_cast<int>(c.directory) << " " << resolved.error().message;
        EXPECT_EQ(*resolved, c.expected) << static_cast<int>(c.directory);
    }

    // Unset user directories have no default (but the desktop); nothing resolves under a missing home.
    EXPECT_FALSE(resolveBaseDirectory(BaseDirectory::Picture, environment));
    // Public has no line in the file, while Picture has one with a relative value; both count as
    // unset.
    EXPECT_FALSE(resolveBaseDirectory(BaseDirectory::Public, environment));
    variables.erase("XDG_RUNTIME_DIR");
    // Unlike the cache directory, the runtime directory has no fallback, so a missing variable is
    // an error.
    EXPECT_EQ(resolveBaseDirectory(BaseDirectory::Runtime, environment).error().message,
        "the runtime directory is not known: XDG_RUNTIME_DIR is not set to an absolute path");
    // TMPDIR replaces the /tmp default and keeps its trailing slash.
    variables["TMPDIR"] = "/var/tmp/";
    EXPECT_EQ(*resolveBaseDirectory(BaseDirectory::Temp, environment), "/var/tmp/");
    variables.erase("HOME");
    for (auto directory : { BaseDirectory::Home, BaseDirectory::Cache, BaseDirectory::Audio, BaseDirectory::Desktop, BaseDirectory::AppCache })
        EXPECT_FALSE(resolveBaseDirectory(directory, environment)) << static_cast<int>(directory);
    // An absolute XDG_CONFIG_HOME does not depend on HOME, so Config still resolves.
    EXPECT_EQ(*resolveBaseDirectory(BaseDirectory::Config, environment), "/cfg");

    // The valid numbers run from 1 to 23, and these two lie just outside. Pages send such numbers
    // in resolve_directory, so renumbering an enumerator would change which directory an existing
    // call gets.
    EXPECT_EQ(baseDirectoryFromNumber(0), std::nullopt);
    EXPECT_EQ(baseDirectoryFromNumber(24), std::nullopt);
    EXPECT_EQ(baseDirectoryFromNumber(23), BaseDirectory::Template);
}

namespace {

// Keeps what a plugin registers in public members, so that a test can list the commands, call them
// and read the page scripts.
class RecordingSetup final : public bridge::PluginSetup {
public:
    // The path plugin has to set itself up without its host; a call to this ends the test program.
    // As abort() does not return, no host reference is needed.
    bridge::PluginHost& host() override { std::abort(); }
    bridge::CommandTable& commands() override { return table; }
    void addPageScript(std::string source) override { scripts.push_back(std::move(source)); }

    bridge::CommandTable table;
    std::vector<std::string> scripts;
};

}

TEST(PathPlugin, RegistersTheEightGrantedCommandsAndThePathConstants)
{
    RecordingSetup setup;
    PathPlugin plugin;
    plugin.setUp(setup);
    EXPECT_EQ(plugin.name(), "path");
    // Compares vectors, so the order of the names counts as well as the names.
    EXPECT_EQ(setup.table.names(), std::vector<std::string>({ "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute" }));
    EXPECT_TRUE(bridge::checkCommandsInCatalogue(bridge::permissionCatalogueData(), plugin.name(), setup.table.names()));
    ASSERT_EQ(setup.scripts.size(), 1u);
    EXPECT_NE(setup.scripts[0].find("window['__QUORVEL__'].plugins, 'path'"), std::string::npos);
    EXPECT_NE(setup.scripts[0].find("sep: '/', delimiter: ':'"), std::string::npos);
    // The source handed to the setup must already be rendered, with no marker left over.
    EXPECT_EQ(setup.scripts[0].find("@@"), std::string::npos);
}

TEST(PathPlugin, AnswersThroughItsCommandTable)
{
    RecordingSetup setup;
    // HOME is the one variable known here, so every other lookup takes its default or fails. The
    // reader is left empty, which must act like a missing file: directory 9 answers that its entry
    // is not set.
    PathPlugin plugin(BaseDirectoryEnvironment {
        .variable = [](std::string_view name) -> std::optional<std::string> { return name == "HOME" ? std::optional<std::string>("/h") : std::nullopt; },
        .readFile = {},
        .executableDirectory = "/bin",
        .bundleIdentifier = "id",
    });
    plugin.setUp(setup);
    // Answers are JSON text, hence the quotes inside the strings. Directory 16 is AppCache,
    // /h/.cache/id, and "../../x" climbs from there to /h/x. The number is checked twice: 70000
    // exceeds 65535 and fails as a u16, while 0 fits a u16 but fails the range from 1 to 23.
    struct Case {
        char const* command;
        nlohmann::json body;
        bridge::InvokeResponse answer;
    } const cases[] = {
        { "resolve_directory", { { "directory", 16 } }, bridge::JsonSuccess { "\"/h/.cache/id\"" } },
        { "resolve_directory", { { "directory", 16 }, { "path", "../../x" } }, bridge::JsonSuccess { "\"/h/x\"" } },
        { "resolve_directory", { { "directory", 0 } },
            bridge::ErrorAnswer { "\"invalid args `directory` for command `resolve_directory`: invalid value: integer `0`, expected a base directory from 1 to 23\"" } },
        { "resolve_directory", { { "directory", 70000 } },
            bridge::ErrorAnswer { "\"invalid args `directory` for command `resolve_directory`: invalid value: integer `70000`, expected u16\"" } },
        { "resolve_directory", { { "directory", 9 } }, bridge::ErrorAnswer { "\"the user directory XDG_PUBLICSHARE_DIR is not set in user-dirs.dirs\"" } },
        { "join", { { "paths", { "a", "b" } } }, bridge::JsonSuccess { "\"a/b\"" } },
        { "join", { { "paths", { "a", 1 } } }, bridge::ErrorAnswer { "\"invalid args `paths` for command `join`: invalid type: integer `1`, expected a string\"" } },
        { "basename", { { "path", "/a/b.c" }, { "ext", ".c" } }, bridge::JsonSuccess { "\"b\"" } },
        { "basename", { { "path", "/a/b.c" }, { "ext", nullptr } }, bridge::JsonSuccess { "\"b.c\"" } },
        { "is_absolute", { { "path", "/" } }, bridge::JsonSuccess { "true" } },
        { "normalize", { { "path", "a/../../b" } }, bridge::JsonSuccess { "\"../b\"" } },
        { "dirname", { { "path", "" } }, bridge::JsonSuccess { "\".\"" } },
        { "extname", { { "path", "a.b" } }, bridge::JsonSuccess { "\".b\"" } },
    };
    for (auto const& c : cases) {
        // A fresh queue and outcome list for each case keep one case's answers out of the next.
        test::MainThreadQueue mainThread;
        test::Outcomes outcomes;
        {
            // The invocation ends with this scope, before the queue runs, so an answer may not
            // rely on it still being there.
            bridge::Invocation call { c.command, c.body, {}, { "main", "main" }, bridge::InvokeResolver(mainThread.poster(), outcomes.delivery()) };
            EXPECT_TRUE(setup.table.handle(call)) << c.command;
        }
        // The resolver was given this queue's poster, so answers are read only after the queue has
        // run.
        mainThread.run();
        // Comparing with a list of one also catches a command that answers twice or not at all.
        EXPECT_EQ(outcomes.answers, std::vector<bridge::InvokeResponse>({ c.answer })) << c.command << " " << c.body.dump();
    }
}

}
