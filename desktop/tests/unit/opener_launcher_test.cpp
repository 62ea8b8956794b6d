/*
 * Checks how the opener turns a URL or path into an argument list, finds the launcher programs,
 * starts them and reports failures. Some tests only inspect the list from launchCommand; others
 * run small scripts in temporary directories that leave files behind as evidence of what they
 * received. Launches through the default handler return without waiting, so their evidence is
 * polled for, while launches of a named application are waited for and their exit status counts.
 * Environment variables and the working directory belong to the whole process, so changes to them
 * go through guards that restore the old state.
 */
#include "plugins/opener/child_process.h"
#include "plugins/opener/launcher.h"

#include "tests/unit/temporary_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quorvel::plugins::opener {
namespace {

namespace fs = std::filesystem;

using test::TemporaryDirectory;

// Binary, so that control characters and invalid UTF-8 come back unchanged. A file that cannot be
// opened reads as an empty string.
std::string readFile(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary that closes at the end of its statement. The file must be closed
// before it is run, because Linux refuses to execute a file that is still open for writing.
std::string writeProgram(TemporaryDirectory const& directory, std::string_view name, std::string const& text)
{
    auto const path = directory / name;
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// Waits for a file that a started program writes; gives up after a generous bound.
bool waitForFile(fs::path const& path)
{
    // At most 1000 waits of 20 ms, about 20 seconds, and usable only for files that appear
    // complete, since existence is all it checks.
    for (int i = 0; i < 1000 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(path);
}

// A program that writes its arguments, NUL-separated and byte for byte, to "<dir>/record" and
// exits with the status in "<dir>/status" (0 when there is none).
class Recorder {
public:
    Recorder()
    {
        // The directory is embedded through a JSON dump, which quotes and escapes it as a string
        // literal that Python can read too. The record is written under a temporary name and then
        // renamed, so a waiting test never sees half of it.
        m_program = writeProgram(m_directory, "recorder",
            "#!/usr/bin/python3\n"
            "import os, sys\n"
            "directory = " + nlohmann::json(m_directory.path().string()).dump() + "\n"
            "with open(os.path.join(directory, 'record.tmp'), 'wb') as out:\n"
            "    out.write(b'\\0'.join(os.fsencode(a) for a in sys.argv[1:]))\n"
            "os.rename(os.path.join(directory, 'record.tmp'), os.path.join(directory, 'record'))\n"
            "status = os.path.join(directory, 'status')\n"
            "sys.exit(int(open(status).read()) if os.path.exists(status) else 0)\n");
    }

    // The same script fills both slots, so launches with and without a named application are
    // recorded alike.
    LauncherPrograms programs() const { return { m_program, m_program }; }
    // The status file stays in place, so every later run exits with this status too until it is
    // changed.
    void exitWith(int status) const { std::ofstream(m_directory / "status") << status; }

    // The arguments of the one run since the last call.
    std::vector<std::string> arguments()
    {
        auto const record = m_directory.path() / "record";
        EXPECT_TRUE(waitForFile(record));
        auto const text = readFile(record);
        // Removed so that the next call waits for a new run and does not read this one again. Each
        // recorded launch therefore needs its own call before the next launch.
        fs::remove(record);
        std::vector<std::string> arguments;
        std::size_t start = 0;
        // Splits at the NULs and adds the tail after the loop, since the last argument has no NUL
        // behind it. For "--", "my app" and a URL the loop adds two and the tail is the URL. An
        // empty record gives one empty string.
        for (auto end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
            arguments.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        arguments.push_back(text.substr(start));
        return arguments;
    }

    TemporaryDirectory const& directory() const { return m_directory; }
    std::string const& program() const { return m_program; }

private:
    TemporaryDirectory m_directory;
    std::string m_program;
};

// URLs that a shell would split, expand or execute, plus raw control characters and bytes that are
// not valid UTF-8.
std::vector<std::string> hostileUrls(TemporaryDirectory const& directory)
{
    // The embedded touch commands would create this file if a shell ever interpreted one of the
    // URLs; a later test checks that it does not exist.
    std::string const marker = directory / "interpreted";
    return {
        "https://example.org/a b",
        "https://example.org/'quoted' \"twice\"",
        "https://example.org/;touch " + marker,
        "https://example.org/$(touch " + marker + ")",
        "https://example.org/`touch " + marker + "`",
        "https://example.org/|touch " + marker + "&",
        "https://example.org/\n--help\t\x01\x7f",
        "https://example.org/\xff\xfe\xc3",
        "https://example.org/${HOME}*?[a]~",
        "mailto:ada@example.org?subject=a -x",
    };
}

TEST(OpenerLauncherTest, EveryValueIsOneArgumentAndNothingLooksLikeAnOption)
{
    // Nothing is started in this test, so these paths are just text to compare.
    LauncherPrograms const programs { "/usr/bin/xdg-open", "/usr/bin/gtk-launch" };
    TemporaryDirectory directory;
    for (auto const& url : hostileUrls(directory)) {
        auto command = launchCommand(programs, TargetKind::Url, url, std::nullopt);
        ASSERT_TRUE(command) << url;
        EXPECT_EQ(command->argv, (std::vector<std::string> { "/usr/bin/xdg-open", url }));
        EXPECT_FALSE(command->waitForExit);
        auto named = launchCommand(programs, TargetKind::Url, url, "firefox");
        ASSERT_TRUE(named) << url;
        // The "--" ends option parsing, so an application name such as "-x" in the table below is
        // still read as a name.
        EXPECT_EQ(named->argv, (std::vector<std::string> { "/usr/bin/gtk-launch", "--", "firefox", url }));
        EXPECT_TRUE(named->waitForExit);
    }

    // A URL with a leading dash is refused on both routes, because rewriting it would change its
    // meaning. A relative path can be given a "./" prefix and still name the same file, and an
    // absolute path cannot start with a dash, so it stays as it is.
    struct Case {
        TargetKind kind;
        std::string target;
        std::optional<std::string> application;
        std::string outcome;  // the arguments after the program, or the failure's text
    } const cases[] = {
        { TargetKind::Url, "-x", {}, "url -x would be read as an option by the launcher" },
        { TargetKind::Url, "--help", {}, "url --help would be read as an option by the launcher" },
        { TargetKind::Url, "--manual", "firefox", "url --manual would be read as an option by the launcher" },
        { TargetKind::Path, "-x", {}, "./-x" },
        { TargetKind::Path, "--help", {}, "./--help" },
        { TargetKind::Path, "/srv/-x", {}, "/srv/-x" },
        { TargetKind::Path, "-x", "gimp", "-- gimp ./-x" },
        { TargetKind::Url, "https://example.org/", "-x", "-- -x https://example.org/" },
        { TargetKind::Url, "https://example.org/", "", "--  https://example.org/" },
    };
    for (auto const& c : cases) {
        auto command = launchCommand(programs, c.kind, c.target, c.application);
        std::string outcome;
        if (!command) {
            outcome = command.error().message;
        } else {
            // Starts at 1 to skip the program and joins the rest with single spaces. An empty
            // application name therefore shows as two spaces in a row after "--", which proves
            // that the empty argument was kept.
            for (std::size_t i = 1; i < command->argv.size(); ++i)
                outcome += (i > 1 ? " " : "") + command->argv[i];
        }
        EXPECT_EQ(outcome, c.outcome) << c.target;
    }
}

TEST(OpenerLauncherTest, ArgumentsReachTheProgramByteForByteAndNoShellReadsThem)
{
    Recorder recorder;
    for (auto const& url : hostileUrls(recorder.directory())) {
        ASSERT_TRUE(launch(recorder.programs(), TargetKind::Url, url, std::nullopt)) << url;
        // The default handler may still be running when launch returns; arguments() waits for its
        // record, which also keeps two runs from overlapping.
        EXPECT_EQ(recorder.arguments(), std::vector<std::string> { url });
        ASSERT_TRUE(launch(recorder.programs(), TargetKind::Url, url, "my app")) << url;
        EXPECT_EQ(recorder.arguments(), (std::vector<std::string> { "--", "my app", url }));
    }
    ASSERT_TRUE(launch(recorder.programs(), TargetKind::Path, "-x", std::nullopt));
    EXPECT_EQ(recorder.arguments(), std::vector<std::string> { "./-x" });
    // Checked at the end, after every launch has delivered its record.
    EXPECT_FALSE(fs::exists(recorder.directory() / "interpreted"));
}

TEST(OpenerLauncherTest, FailuresCarryTheSystemsTextOrTheLaunchersStatus)
{
    Recorder recorder;
    TemporaryDirectory directory;
    // Created without execute permission, so that starting it fails with "Permission denied".
    auto const notExecutable = directory / "plain";
    std::ofstream(notExecutable) << "#!/bin/sh\n";
    // The script kills itself with signal 9, so the launcher ends without any exit status to
    // report.
    auto const killed = writeProgram(directory, "killed", "#!/bin/sh\nkill -9 $$\n");
    // About one mebibyte in a single argument, above what Linux accepts for one string, so
    // starting the program fails before it runs.
    std::string const huge = "https://example.org/" + std::string(1 << 20, 'a');

    // In `programs` the first value is the default handler and the second the launcher for named
    // applications. An empty string fills the slot a row does not use, while an absent value means
    // that the program was not found on PATH. Strings with a NUL inside are built with an explicit
    // length, 11 and 8 bytes, because a plain literal would be cut at the NUL.
    struct Case {
        LauncherPrograms programs;
        std::string url;
        std::optional<std::string> application;
        std::string failure;
    } const cases[] = {
        { { directory / "missing", "" }, "https://example.org/", {}, "No such file or directory (os error 2)" },
        { { "", directory / "missing" }, "https://example.org/", "firefox", "No such file or directory (os error 2)" },
        { { notExecutable, "" }, "https://example.org/", {}, "Permission denied (os error 13)" },
        { { "", notExecutable }, "https://example.org/", "firefox", "Permission denied (os error 13)" },
        { { "relative/xdg-open", "" }, "https://example.org/", {}, "No such file or directory (os error 2)" },
        { {}, "https://example.org/", {}, "xdg-open was not found on PATH, so nothing can be opened with the default handler" },
        { { recorder.program(), std::nullopt }, "https://example.org/", "firefox",
            "gtk-launch was not found on PATH, so nothing can be opened with a named application" },
        { { std::nullopt, recorder.program() }, "https://example.org/", {},
            "xdg-open was not found on PATH, so nothing can be opened with the default handler" },
        { recorder.programs(), huge, {}, "Argument list too long (os error 7)" },
        { recorder.programs(), huge, "firefox", "Argument list too long (os error 7)" },
        { recorder.programs(), std::string("https://a\0b", 11), {}, "an argument contains a NUL character and cannot be passed to a program" },
        { recorder.programs(), "https://example.org/", std::string("fire\0fox", 8),
            "an argument contains a NUL character and cannot be passed to a program" },
        { { "", killed }, "https://example.org/", "firefox",
            "Launcher \"" + killed + "\" \"--\" \"firefox\" \"https://example.org/\" failed with signal 9" },
    };
    for (auto const& c : cases) {
        auto const launched = launch(c.programs, TargetKind::Url, c.url, c.application);
        ASSERT_FALSE(launched) << c.failure;
        EXPECT_EQ(launched.error().message, c.failure);
    }

    recorder.exitWith(3);
    // This launcher is waited for, so its status 3 becomes the failure. The message quotes each
    // argument and escapes the quotes inside the URL.
    auto const refused = launch(recorder.programs(), TargetKind::Url, "https://example.org/\"x\"", "firefox");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
        "Launcher \"" + recorder.program() + "\" \"--\" \"firefox\" \"https://example.org/\\\"x\\\"\" failed with exit status 3");
    // Discards the record of the refused run, which was written before the script exited;
    // otherwise the next call would return it in place of the following run's.
    recorder.arguments();
    // The default handler is not waited for: whatever it then does is its own affair.
    EXPECT_TRUE(launch(recorder.programs(), TargetKind::Url, "https://example.org/", std::nullopt));
    // The script still exits with 3 here. Waiting for its record shows that it really ran although
    // the launch reported success.
    recorder.arguments();
}

TEST(OpenerLauncherTest, ANamedApplicationsLauncherIsWaitedFor)
{
    TemporaryDirectory directory;
    // "$0" is the script's own path, so after 0.3 seconds it creates "slow.done" beside itself.
    auto const slow = writeProgram(directory, "slow", "#!/bin/sh\nsleep 0.3\ntouch \"$0.done\"\n");
    ASSERT_TRUE(launch({ "", slow }, TargetKind::Url, "https://example.org/", "firefox"));
    // Checked at once and without polling, so it holds only if launch stayed until the script had
    // ended.
    EXPECT_TRUE(fs::exists(slow + ".done"));
    auto const status = runToExit({ slow });
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->succeeded());
    EXPECT_EQ(status->text(), "exit status 0");
}

// Sets environment variables for one test and puts the old values back.
class EnvironmentOverride {
public:
    void set(char const* name, std::optional<std::string> const& value)
    {
        // The old value is copied into a string before the change, because the pointer from getenv
        // may not survive setenv. A variable that was unset is saved as an empty optional and is
        // removed again at the end.
        char const* old = std::getenv(name);
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    ~EnvironmentOverride()
    {
        // Restores newest first, so a variable that was set twice ends at its original value. PATH
        // is set twice in the search test below; going forwards would leave it at the first
        // override.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            it->second ? ::setenv(it->first.c_str(), it->second->c_str(), 1) : ::unsetenv(it->first.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Runs the test from another working directory and goes back.
class WorkingDirectory {
public:
    // The initialiser records the current directory before the body changes it; the destructor
    // depends on that order.
    explicit WorkingDirectory(fs::path const& directory)
        : m_saved(fs::current_path())
    {
        fs::current_path(directory);
    }
    ~WorkingDirectory() { fs::current_path(m_saved); }

private:
    fs::path m_saved;
};

TEST(OpenerLauncherTest, TheLaunchersAreTheFirstExecutableFilesInTheAbsoluteDirectoriesOfPath)
{
    TemporaryDirectory root;
    // Creates an executable script at a path below the root, with any missing parent directories,
    // and returns its full path. Other permissions can be passed to make a file that must not be
    // found.
    auto const program = [&root](std::string const& path, fs::perms permissions = fs::perms::owner_all) {
        fs::create_directories(fs::path(root / path).parent_path());
        std::ofstream(root / path) << "#!/bin/sh\n";
        fs::permissions(root / path, permissions);
        return root / path;
    };
    auto const firstOpen = program("first/xdg-open");
    auto const secondOpen = program("second/xdg-open");
    auto const secondLaunch = program("second/gtk-launch");
    program("plain/gtk-launch", fs::perms::owner_read | fs::perms::owner_write);
    // A directory that bears the launcher's name. Directories usually have execute bits, so a
    // search that tested only those would accept it.
    fs::create_directories(root / "folder/xdg-open");
    fs::create_directories(root / "empty");
    fs::create_directories(root / "linked");
    // A link to an executable counts, and the result is the link's own path. The second link
    // points to nothing and must be treated as missing.
    fs::create_symlink(root / "first/xdg-open", root / "linked/xdg-open");
    fs::create_symlink(root / "missing", root / "linked/gtk-launch");
    std::string const r = root.path().string();

    // The two programs are searched for independently. With plain, folder and second on the path,
    // plain's gtk-launch is not executable and folder's xdg-open is a directory, so both come from
    // second. A trailing slash in an entry must not become a double slash in the result.
    struct Case {
        std::string path;
        std::optional<std::string> defaultHandler;
        std::optional<std::string> namedApplication;
    } const cases[] = {
        { r + "/empty:" + r + "/first:" + r + "/second", firstOpen, secondLaunch },
        { r + "/second:" + r + "/first", secondOpen, secondLaunch },
        { r + "/plain:" + r + "/folder:" + r + "/second", secondOpen, secondLaunch },
        { r + "/plain:" + r + "/folder", std::nullopt, std::nullopt },
        { r + "/second/", r + "/second/xdg-open", r + "/second/gtk-launch" },
        { r + "/linked", r + "/linked/xdg-open", std::nullopt },
        { r + "/nowhere::" + r + "/first", firstOpen, std::nullopt },
        { "", std::nullopt, std::nullopt },
        // Relative entries, the empty one included, name the working directory (here `root`,
        // which holds both programs below "second"); they are skipped.
        { ":second:./second:.", std::nullopt, std::nullopt },
    };
    // Declared after `root`, so the old working directory is restored before the temporary one is
    // destroyed.
    WorkingDirectory inRoot(root.path());
    // Copies of both programs, permissions included, are placed directly in the working directory,
    // so that "." and the empty entry would find them if they were searched.
    fs::copy_file(root / "second/xdg-open", root / "xdg-open");
    fs::copy_file(root / "second/gtk-launch", root / "gtk-launch");
    for (auto const& c : cases) {
        auto const found = findLauncherPrograms(c.path);
        EXPECT_EQ(found.defaultHandler, c.defaultHandler) << c.path;
        EXPECT_EQ(found.namedApplication, c.namedApplication) << c.path;
    }

    // The process's own PATH, read when asked: a launcher found there is what the opener runs.
    EnvironmentOverride environment;
    environment.set("PATH", r + "/first:" + r + "/second");
    auto const onPath = launcherProgramsOnPath();
    EXPECT_EQ(onPath.defaultHandler, firstOpen);
    EXPECT_EQ(onPath.namedApplication, secondLaunch);
    // Changing PATH again and asking once more shows that the lookup is repeated on each call and
    // not remembered from the first.
    environment.set("PATH", r + "/empty");
    auto const none = launcherProgramsOnPath();
    EXPECT_EQ(none.defaultHandler, std::nullopt);
    auto const refused = launch(none, TargetKind::Url, "https://example.org/", std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "xdg-open was not found on PATH, so nothing can be opened with the default handler");
}

bool isChildOfThisProcess(pid_t pid)
{
    int status = 0;
    // With WNOHANG, waitpid returns 0 for a running child and its id for one that has ended, which
    // it also reaps. For a process that is not a child it returns -1 with ECHILD. errno is read
    // only after -1, because its value means nothing otherwise.
    return ::waitpid(pid, &status, WNOHANG) >= 0 || errno != ECHILD;
}

// The real xdg-open, started the way the application starts it. Without a desktop session it
// hands the URL to $BROWSER, here a program that reports how it was started and then waits
// until the test lets it go: the launch must have come back long before that.
TEST(OpenerLauncherTest, TheDesktopsLauncherRunsDetachedAndTheLaunchReturnsAtOnce)
{
    ASSERT_TRUE(fs::exists("/usr/bin/xdg-open")) << "xdg-utils is not installed (scripts/install-deps.sh)";
    TemporaryDirectory directory;
    // The script reports its arguments, process ids, session and standard streams in "started",
    // then looks for "go" up to 1500 times at 20 ms, about 30 seconds. "finished" tells whether it
    // was released or gave up. Both reports are renamed into place, so they are complete once they
    // exist.
    auto const browser = writeProgram(directory, "browser",
        "#!/usr/bin/python3\n"
        "import json, os, sys, time\n"
        "directory = " + nlohmann::json(directory.path().string()).dump() + "\n"
        "def write(name, text):\n"
        "    with open(os.path.join(directory, name + '.tmp'), 'w') as out: out.write(text)\n"
        "    os.rename(os.path.join(directory, name + '.tmp'), os.path.join(directory, name))\n"
        "write('started', json.dumps({'args': sys.argv[1:], 'pid': os.getpid(), 'parent': os.getppid(), 'session': os.getsid(0),\n"
        "    'streams': [os.readlink('/proc/self/fd/%d' % n) for n in range(3)]}))\n"
        "for _ in range(1500):\n"
        "    if os.path.exists(os.path.join(directory, 'go')): break\n"
        "    time.sleep(0.02)\n"
        "write('finished', 'go' if os.path.exists(os.path.join(directory, 'go')) else 'timed out')\n");

    EnvironmentOverride environment;
    environment.set("BROWSER", browser);
    // Any of these could lead xdg-open to a desktop's own opener instead of $BROWSER. They are
    // unset, not emptied, and the guard puts them back.
    for (auto const* name : { "DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
             "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "DBUS_SESSION_BUS_ADDRESS" })
        environment.set(name, std::nullopt);

    auto const programs = launcherProgramsOnPath();
    ASSERT_TRUE(programs.defaultHandler) << "xdg-open is not on PATH";
    // xdg-open is itself a shell script, so the space, quotes and "$(f)" check that the URL also
    // survives its handling.
    std::string const url = "https://example.org/a b?c='d'&e=$(f)";
    ASSERT_TRUE(launch(programs, TargetKind::Url, url, std::nullopt));
    // Written only after launch has returned. Had launch waited for the browser, the script would
    // have found no "go", given up and reported "timed out", and the last expectation would fail.
    std::ofstream(directory / "go") << "go";

    ASSERT_TRUE(waitForFile(directory / "started"));
    auto const started = nlohmann::json::parse(readFile(directory / "started"));
    EXPECT_EQ(started["args"], nlohmann::json::array({ url }));
    // Standard input, output and error all lead to /dev/null, so the started program does not hold
    // on to this process's streams.
    EXPECT_EQ(started["streams"], nlohmann::json::array({ "/dev/null", "/dev/null", "/dev/null" }));
    // A session of its own, led by the started xdg-open, which is no child of this process.
    pid_t const session = started["session"].get<pid_t>();
    // A session's id is the process id of its leader, so the same number serves to compare
    // sessions here and to ask about parentage below.
    EXPECT_NE(session, ::getsid(0));
    EXPECT_FALSE(isChildOfThisProcess(session));
    EXPECT_FALSE(isChildOfThisProcess(started["pid"].get<pid_t>()));
    EXPECT_FALSE(isChildOfThisProcess(started["parent"].get<pid_t>()));
    ASSERT_TRUE(waitForFile(directory / "finished"));
    EXPECT_EQ(readFile(directory / "finished"), "go");
}

}
}
