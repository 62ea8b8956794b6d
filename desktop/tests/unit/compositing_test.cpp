/*
 * Checks that GPU compositing counts as available only when a device folder holds a render node
 * that can really be opened. Each case builds its own temporary folder of plain files and links,
 * so the result does not depend on the machine's hardware.
 */
#include "shell/compositing.h"

#include "temporary_directory.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quorvel::shell {
namespace {

TEST(CompositingTest, OnlyARenderNodeThatOpensMeansAGpu)
{
    struct Case {
        char const* name;
        std::vector<std::string> nodes;
        std::vector<std::string> danglingLinks;
        bool available;
    } const cases[] = {
        { "no device nodes", {}, {}, false },
        { "a render node", { "renderD128" }, {}, true },
        { "a display node and a render node", { "card0", "renderD128" }, {}, true },
        { "display nodes only", { "card0", "card1" }, {}, false },
        { "a render node that cannot be opened", {}, { "renderD128" }, false },
        { "one of two render nodes opens", { "renderD129" }, { "renderD128" }, true },
        { "a folder of links by path", { "by-path" }, {}, false },
    };
    for (auto const& c : cases) {
        test::TemporaryDirectory devices;
        for (auto const& node : c.nodes)
            std::ofstream(devices / node).put('\0');
        // The link's target is never created, so the node is listed in the folder but opening it
        // fails, whichever user runs the test.
        for (auto const& link : c.danglingLinks)
            std::filesystem::create_symlink(devices / "gone", devices / link);
        EXPECT_EQ(gpuCompositingAvailable(devices.path()), c.available) << c.name;
    }
}

TEST(CompositingTest, NoDeviceFolderMeansNoGpu)
{
    test::TemporaryDirectory parent;
    std::ofstream(parent / "file").put('\0');
    // `dri` does not exist and `file` is no folder; both must give false, not an exception.
    EXPECT_FALSE(gpuCompositingAvailable(parent / "dri"));
    EXPECT_FALSE(gpuCompositingAvailable(parent / "file"));
}

}
}
