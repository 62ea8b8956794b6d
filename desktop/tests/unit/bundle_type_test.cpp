/*
 * Checks that an executable is reported as "deb" when its path is a full line of the package's
 * file list, with or without a final newline, and that it has no type otherwise. A longer path
 * that merely begins the same does not count.
 */
#include "plugins/app/bundle_type.h"

#include <gtest/gtest.h>

namespace quorvel::plugins::app {
namespace {

TEST(BundleType, DebOnlyForTheExecutableThePackageInstalled)
{
    std::string const list = "/.\n/usr\n/usr/bin\n/usr/bin/quorvel\n/usr/share/applications\n";
    struct Case {
        char const* executable;
        std::optional<std::string> fileList;
        std::optional<std::string> type;
    } const cases[] = {
        { "/usr/bin/quorvel", list, "deb" },
        { "/usr/bin/quorvel", std::string("/usr/bin/quorvel"), "deb" },
        // Installed by hand under the package's path: dpkg does not list it.
        { "/usr/bin/quorvel", std::nullopt, std::nullopt },
        { "/usr/bin/quorvel", std::string("/usr/bin\n/usr/bin/quorvel-helper\n"), std::nullopt },
        { "/usr/bin/quorvel", std::string(""), std::nullopt },
        // A build tree, another prefix, a replaced file.
        { "/work/build/quorvel", list, std::nullopt },
        { "/usr/local/bin/quorvel", list, std::nullopt },
        { "/usr/bin/quorvel (deleted)", list, std::nullopt },
        { "", list, std::nullopt },
    };
    for (auto const& c : cases) {
        // Stays empty when the case has no list, which is a different input from an empty list.
        // The view borrows the text held in the case.
        std::optional<std::string_view> fileList;
        if (c.fileList)
            fileList = *c.fileList;
        EXPECT_EQ(bundleType(c.executable, fileList), c.type) << c.executable;
    }
}

}
}
