/*
 * Tests how paths are prepared for being shown in a file manager: made canonical, turned into file
 * URIs, and reported on through a callback. Real files and links in a temporary directory are
 * used, so the expected messages carry Linux's own error texts and numbers. A list is handled as a
 * whole: the first bad path decides the outcome and nothing is opened for the others.
 */
#include "plugins/opener/reveal.h"

#include "tests/unit/plugin_test_host.h"
#include "tests/unit/temporary_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quorvel::plugins::opener {
namespace {

namespace fs = std::filesystem;

using test::TemporaryDirectory;

// One result per input, in the same order and with duplicates kept: the link and
// "one//two/./b.txt" both become "one/two/b.txt", which therefore appears twice.
TEST(OpenerRevealTest, PathsAreMadeCanonicalInOrder)
{
    TemporaryDirectory directory;
    fs::create_directories(directory.path() / "one/two");
    std::ofstream(directory / "one/a.txt") << "a";
    std::ofstream(directory / "one/two/b.txt") << "b";
    fs::create_symlink(directory / "one/two/b.txt", directory / "link");

    std::vector<std::string> const paths {
        directory / "link",
        directory / "one/two/../a.txt",
        directory / "one//two/./b.txt",
        directory / "one",
    };
    auto const canonical = canonicalPaths(paths);
    ASSERT_TRUE(canonical) << canonical.error().message;
    // The expected paths are built from the temporary directory's path, so they match only if that
    // path contains no link itself.
    EXPECT_EQ(*canonical, (std::vector<std::string> { directory / "one/two/b.txt", directory / "one/a.txt", directory / "one/two/b.txt",
                              directory / "one" }));
    EXPECT_EQ(canonicalPaths({})->size(), 0u);
}

TEST(OpenerRevealTest, TheFirstPathThatCannotBeMadeCanonicalEndsTheList)
{
    TemporaryDirectory directory;
    std::ofstream(directory / "file") << "x";
    // A link to itself can never be resolved, which gives error 40.
    fs::create_symlink(directory / "loop", directory / "loop");
    std::string const existing = directory / "file";

    // In the second case both paths are bad, and the first one's error 2 is reported, not error
    // 20. The NUL case passes a length of 18 because the literal would otherwise end at its first
    // character; a C call given that path would see just the existing file, so it has to be
    // refused explicitly.
    struct Case {
        std::vector<std::string> paths;
        std::string failure;
    } const cases[] = {
        { { existing, directory / "missing", existing }, "No such file or directory (os error 2)" },
        { { directory / "missing", directory / "file/below" }, "No such file or directory (os error 2)" },
        { { existing, directory / "file/below" }, "Not a directory (os error 20)" },
        { { directory / "loop" }, "Too many levels of symbolic links (os error 40)" },
        { { "" }, "No such file or directory (os error 2)" },
        { { "/" + std::string(1 << 20, 'a') }, "File name too long (os error 36)" },
        { { "-x" }, "No such file or directory (os error 2)" },
        { { existing + std::string("\0/../../etc/passwd", 18) }, "a path contains a NUL character: Invalid argument (os error 22)" },
    };
    for (auto const& c : cases) {
        auto const canonical = canonicalPaths(c.paths);
        ASSERT_FALSE(canonical) << c.failure;
        EXPECT_EQ(canonical.error().message, c.failure);
    }
}

TEST(OpenerRevealTest, FileUrisNameExactlyTheFile)
{
    // Escaping works byte by byte and keeps "/": a two-byte "\xc3\xa9" becomes "%C3%A9". A "%"
    // becomes "%25", so a name that already looks encoded is not decoded into a different one.
    struct Case {
        std::string path;
        char const* uri;
    } const cases[] = {
        { "/home/ada/notes.txt", "file:///home/ada/notes.txt" },
        { "/home/ada/my notes #1?.txt", "file:///home/ada/my%20notes%20%231%3F.txt" },
        { "/home/ada/100%", "file:///home/ada/100%25" },
        { "/home/ada/\xc3\xa9t\xc3\xa9", "file:///home/ada/%C3%A9t%C3%A9" },
        { "/home/ada/\xff\xfe", "file:///home/ada/%FF%FE" },  // not UTF-8: kept, not replaced
        { "/home/ada/a\nb", "file:///home/ada/a%0Ab" },
        { "/", "file:///" },
    };
    for (auto const& c : cases) {
        auto const uris = fileUris(std::vector<std::string> { c.path });
        ASSERT_TRUE(uris) << c.path;
        EXPECT_EQ(uris->front(), c.uri);
    }
    // A file URI needs an absolute path, so a relative one is an error and is not resolved against
    // the working directory.
    auto const relative = fileUris(std::vector<std::string> { "relative" });
    EXPECT_FALSE(relative);
}

TEST(OpenerRevealTest, NothingIsRevealedWhenAPathFailsOrTheListIsEmpty)
{
    TemporaryDirectory directory;
    std::ofstream(directory / "file") << "x";
    // A launcher that cannot start: had the command gone on to open a folder, it would fail with
    // "Permission denied" instead.
    std::ofstream(directory / "launcher") << "#!/bin/sh\n";
    LauncherPrograms const marker { directory / "launcher", directory / "launcher" };
    test::FakeHost host;
    std::vector<Result<Revealed>> outcomes;
    // Captures the list by reference, and the checks follow directly, so both outcomes have to be
    // reported before revealItems returns.
    auto record = [&](Result<Revealed> outcome) { outcomes.push_back(std::move(outcome)); };
    // The first file exists, yet the whole request fails because of the second.
    revealItems(host, { directory / "file", directory / "missing" }, marker, record);
    // An empty list is a success that reveals nothing, not an error.
    revealItems(host, {}, marker, record);

    ASSERT_EQ(outcomes.size(), 2u);
    ASSERT_FALSE(outcomes[0]);
    EXPECT_EQ(outcomes[0].error().message, "No such file or directory (os error 2)");
    ASSERT_TRUE(outcomes[1]);
    EXPECT_EQ(*outcomes[1], Revealed::Nothing);
}

}
}
