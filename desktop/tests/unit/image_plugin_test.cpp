/*
 * Drives the image plugin's commands through a fake host and compares the textual answers, with
 * the resources plugin attached to the same table so that images can be closed and released. A
 * successful creation answers with a new id, which later calls pass as `rid`; ids count up from 1,
 * so the order of cases in a table decides the expected numbers. Pixels are checked and stored at
 * once, while decoding goes to worker tasks that the host can hold back, run or drop. The tests
 * also track the table's entries and bytes, to show when memory is taken and returned.
 */
#include "plugins/image/image_plugin.h"
#include "plugins/resources/resources_plugin.h"
#include "tests/unit/plugin_test_host.h"

#include <png.h>

#include <gtest/gtest.h>

#include <fstream>

namespace quorvel::plugins {
namespace {

using nlohmann::json;
using test::PluginUnderTest;

// Reads the file as raw bytes; a file that can't be opened gives an empty result instead of an
// error, which is why callers that depend on the content assert that it isn't empty.
bridge::Bytes readFile(std::string const& path)
{
    std::ifstream file(path, std::ios::binary);
    return bridge::Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Four pixels and two stray bytes, 18 in all. The first 16 make a valid 2 × 2 image, and the whole
// is used for the wrong-length case.
bridge::Bytes const kRgba { 255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4, 5, 6 };

// The image and resources plugins over one table, as the application registers them.
struct Images {
    // The initialisers run in the order in which the members are declared, so the table must stay
    // first, the plugins next and their test wrappers last: each one is built from something above
    // it. Passing small limits here makes a full table cheap to reach.
    explicit Images(bridge::ResourceLimits limits = {})
        : table(std::make_shared<bridge::ResourceTable>(limits))
        , imagePlugin(table)
        , resourcesPlugin(table)
        , image(imagePlugin)
        , resources(resourcesPlugin)
    {
        image.fakeHost.addWindow("main");
    }

    std::shared_ptr<bridge::ResourceTable> table;
    image::ImagePlugin imagePlugin;
    resources::ResourcesPlugin resourcesPlugin;
    PluginUnderTest image;
    PluginUnderTest resources;
};

// Builds the expected answer for a bad argument, in which the key, the command and the reason are
// the only parts that vary.
std::string invalid(char const* key, char const* command, std::string const& reason)
{
    return "error: invalid args `" + std::string(key) + "` for command `" + command + "`: " + reason;
}

// The three accepted cases come first and share the same 16 bytes in different shapes, so they get
// the ids 1 to 3 that the checks after the loop rely on. The sizes 65536 × 65536 multiply to 0 in
// 32 bits. 4294967295 is the largest value a u32 holds, so it reaches the pixel limit, while
// 4294967296 already fails as an argument.
TEST(ImagePlugin, MakesImagesFromCheckedRgba)
{
    Images images;
    auto const rgba = [](bridge::Bytes bytes, json width, json height) {
        return json { { "rgba", bytes }, { "width", width }, { "height", height } };
    };
    bridge::Bytes const twoByTwo(kRgba.begin(), kRgba.begin() + 16);
    struct Case {
        json body;
        std::string answer;
    } const cases[] = {
        { rgba(twoByTwo, 2, 2), "1" },
        { rgba(twoByTwo, 4, 1), "2" },
        { rgba(twoByTwo, 1, 4), "3" },
        { rgba(kRgba, 2, 2), "error: RGBA data has 18 bytes, expected 16 for a 2x2 image" },
        { rgba(twoByTwo, 3, 1), "error: RGBA data has 16 bytes, expected 12 for a 3x1 image" },
        { rgba({}, 0, 0), "error: image width and height must be at least 1, got 0x0" },
        // Products that overflow 32 bits are caught before anything is compared or allocated.
        { rgba(twoByTwo, 65536, 65536), "error: image of 65536x65536 pixels is larger than the limit of 16777216 pixels" },
        { rgba(twoByTwo, 4294967295u, 4294967295u), "error: image of 4294967295x4294967295 pixels is larger than the limit of 16777216 pixels" },
        { rgba(twoByTwo, 4294967296u, 1), invalid("width", "new", "invalid value: integer `4294967296`, expected u32") },
        { rgba(twoByTwo, -2, 2), invalid("width", "new", "invalid value: integer `-2`, expected u32") },
        { rgba(twoByTwo, 2.5, 2), invalid("width", "new", "invalid type: floating point `2.5`, expected u32") },
        { json { { "rgba", json::array({ 1, 256 }) }, { "width", 1 }, { "height", 1 } }, invalid("rgba", "new", "invalid value: integer `256`, expected u8") },
        { json { { "rgba", "AAAA" }, { "width", 1 }, { "height", 1 } }, invalid("rgba", "new", "invalid type: string \"AAAA\", expected a sequence of bytes") },
        { json { { "width", 1 }, { "height", 1 } }, invalid("rgba", "new", "command new missing required key rgba") },
        { json { { "rgba", twoByTwo }, { "width", 2 } }, invalid("height", "new", "command new missing required key height") },
    };
    for (auto const& c : cases)
        EXPECT_EQ(images.image.invoke("new", c.body), c.answer) << c.body.dump().substr(0, 120);

    // Id 2 is the 4 × 1 image, so swapped dimensions would show up here, which a square image
    // would hide.
    EXPECT_EQ(images.image.invoke("size", json { { "rid", 2 } }), R"({"height":1,"width":4})");
    EXPECT_EQ(images.image.invoke("rgba", json { { "rid", 1 } }), "bytes 16");
    EXPECT_EQ(images.image.lastBytes, twoByTwo);
    // Three images of 16 bytes each. The refused requests have left nothing in the table.
    EXPECT_EQ(images.table->byteSize(), 48u);
    // Raw bytes are no RGBA image: the width and height are missing.
    EXPECT_EQ(images.image.invoke("new", bridge::Bytes { 1, 2, 3, 4 }),
        invalid("rgba", "new", "command new expected a value for key rgba but the IPC call used a bytes payload"));
}

// The successful cases come first and get the ids 1 to 5, which the size checks below use.
// `from_bytes` takes its data as a JSON array or as a raw payload, and both must lead to the same
// picture.
TEST(ImagePlugin, DecodesPngAndIcoFromBytesAndFilesOnAWorker)
{
    Images images;
    auto const png = readFile(QUORVEL_ICON_DIR "/32x32.png");
    auto const ico = readFile(QUORVEL_ICON_DIR "/icon.ico");
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(ico.empty());
    // The content is irrelevant because the size alone must refuse it. The buffer is well over the
    // limit of 33554432 bytes.
    bridge::Bytes const hundredMegabytes(100'000'000, 0x89);
    struct Case {
        char const* name;
        char const* command;
        bridge::InvokeBody body;
        std::string answer;
    } const cases[] = {
        { "png as a JSON array", "from_bytes", json { { "bytes", png } }, "1" },
        { "png as raw bytes", "from_bytes", png, "2" },
        { "ico as raw bytes", "from_bytes", ico, "3" },
        { "png file", "from_path", json { { "path", QUORVEL_ICON_DIR "/32x32.png" } }, "4" },
        { "ico file", "from_path", json { { "path", QUORVEL_ICON_DIR "/icon.ico" } }, "5" },
        { "text", "from_bytes", bridge::Bytes { 'h', 'i' }, "error: unsupported image format: expected PNG or ICO data" },
        { "empty", "from_bytes", bridge::Bytes {}, "error: no image data" },
        { "truncated png", "from_bytes", bridge::Bytes(png.begin(), png.begin() + png.size() / 2), "error: invalid PNG data: read beyond end of data" },
        { "100 MB of raw bytes", "from_bytes", hundredMegabytes, "error: image data of 100000000 bytes is larger than the limit of 33554432 bytes" },
        { "bytes not an array", "from_bytes", json { { "bytes", json { { "0", 137 } } } },
            invalid("bytes", "from_bytes", "invalid type: map, expected a sequence of bytes") },
        { "no bytes", "from_bytes", json::object(), invalid("bytes", "from_bytes", "command from_bytes missing required key bytes") },
        { "missing file", "from_path", json { { "path", "/nonexistent/a.png" } },
            "error: could not open image file /nonexistent/a.png: No such file or directory" },
        { "not an image", "from_path", json { { "path", QUORVEL_ICON_DIR "/icon.svg" } },
            "error: image file " QUORVEL_ICON_DIR "/icon.svg: unsupported image format: expected PNG or ICO data" },
        { "relative path", "from_path", json { { "path", "icons/32x32.png" } }, "error: image path must be absolute, got \"icons/32x32.png\"" },
        { "path not a string", "from_path", json { { "path", 1 } }, invalid("path", "from_path", "invalid type: integer `1`, expected a string") },
    };
    for (auto const& c : cases)
        EXPECT_EQ(images.image.invoke(c.command, c.body), c.answer) << c.name;
    // Decoding never runs on the caller's thread: each call that got as far went to a worker.
    EXPECT_EQ(images.image.fakeHost.workerTasks, 12);

    struct Sizes {
        int rid;
        std::string size;
    } const sizes[] = { { 1, R"({"height":32,"width":32})" }, { 2, R"({"height":32,"width":32})" }, { 3, R"({"height":256,"width":256})" },
        { 4, R"({"height":32,"width":32})" }, { 5, R"({"height":256,"width":256})" } };
    for (auto const& [rid, size] : sizes)
        EXPECT_EQ(images.image.invoke("size", json { { "rid", rid } }), size) << rid;
    // 256 × 256 pixels of 4 bytes are 262144 bytes, so the largest image of the icon was stored in
    // full.
    EXPECT_EQ(images.image.invoke("rgba", json { { "rid", 3 } }), "bytes 262144");
}

// The cases depend on their order: the first close succeeds, and everything after it must treat id
// 1 as unknown. Closing goes through the resources plugin while reading goes through the image
// plugin, so this also shows that both look at the same table. An id of the wrong type or range
// fails as an argument, before any lookup.
TEST(ImagePlugin, ClosedAndUnknownIdsAreErrorsAndCloseGivesTheMemoryBack)
{
    Images images;
    auto const made = images.image.invoke("new", json { { "rgba", bridge::Bytes(16, 9) }, { "width", 2 }, { "height", 2 } });
    ASSERT_EQ(made, "1");
    EXPECT_EQ(images.table->byteSize(), 16u);
    struct Case {
        // A reference, so that one table of cases can address either plugin of the same fixture
        // and see the effects of earlier calls.
        PluginUnderTest& plugin;
        char const* command;
        json body;
        std::string answer;
    } const cases[] = {
        { images.resources, "close", { { "rid", 1 } }, "null" },
        { images.resources, "close", { { "rid", 1 } }, "error: resource id 1 not found" },
        { images.image, "size", { { "rid", 1 } }, "error: resource id 1 not found" },
        { images.image, "rgba", { { "rid", 1 } }, "error: resource id 1 not found" },
        { images.image, "size", { { "rid", 0 } }, "error: resource id 0 not found" },
        { images.image, "rgba", { { "rid", 99 } }, "error: resource id 99 not found" },
        { images.resources, "close", { { "rid", 4294967295u } }, "error: resource id 4294967295 not found" },
        { images.image, "size", { { "rid", -1 } }, invalid("rid", "size", "invalid value: integer `-1`, expected u32") },
        { images.image, "rgba", { { "rid", "1" } }, invalid("rid", "rgba", "invalid type: string \"1\", expected u32") },
        { images.resources, "close", json::object(), invalid("rid", "close", "command close missing required key rid") },
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.plugin.invoke(c.command, c.body), c.answer) << c.command << " " << c.body.dump();
    EXPECT_EQ(images.table->size(), 0u);
    EXPECT_EQ(images.table->byteSize(), 0u);
}

// Ownership follows the caller that made the image, not the caller that asks for it: the later
// size requests name no caller and still find images made by the tools window.
TEST(ImagePlugin, ImagesGoWithThePageOrWindowThatMadeThem)
{
    Images images;
    // Makes a 1 × 1 image on behalf of the given web view, which is the identity the later page
    // load and window events are matched against.
    auto const make = [&](bridge::WebViewIdentity caller) {
        return images.image.invoke("new", json { { "rgba", bridge::Bytes(4, 1) }, { "width", 1 }, { "height", 1 } }, caller);
    };
    ASSERT_EQ(make({ "main", "main" }), "1");
    ASSERT_EQ(make({ "main", "main" }), "2");
    ASSERT_EQ(make({ "tools", "tools" }), "3");
    // The main web view commits a new page: its images are gone, the other window's stay.
    images.resourcesPlugin.onPageLoad({ "main", "main" }, bridge::PageLoadEvent::Started, "quorvel://localhost/index.html");
    EXPECT_EQ(images.image.invoke("size", json { { "rid", 1 } }), "error: resource id 1 not found");
    // Id 3 belongs to the tools window and must survive a page load in the main one.
    EXPECT_EQ(images.image.invoke("size", json { { "rid", 3 } }), R"({"height":1,"width":1})");
    // Finishing the load releases nothing more.
    ASSERT_EQ(make({ "main", "main" }), "4");
    images.resourcesPlugin.onPageLoad({ "main", "main" }, bridge::PageLoadEvent::Finished, "quorvel://localhost/index.html");
    EXPECT_EQ(images.image.invoke("size", json { { "rid", 4 } }), R"({"height":1,"width":1})");
    // The tools window is destroyed.
    ASSERT_EQ(images.resources.fakeHost.listeners.size(), 1u);
    images.resources.fakeHost.listeners[0]->windowEvent({ "tools", bridge::WindowDestroyed {} });
    // A focus event is no end of life. If it released the main window's images, the final count
    // would be 0 instead of 1.
    images.resources.fakeHost.listeners[0]->windowEvent({ "main", bridge::WindowFocused {} });
    EXPECT_EQ(images.image.invoke("size", json { { "rid", 3 } }), "error: resource id 3 not found");
    // What remains is image 4: the page load took 1 and 2, the destroyed window took 3.
    EXPECT_EQ(images.table->size(), 1u);
}

// Both decoding commands share one allowance of 8, so the loop alternates between them and then
// expects each to be refused. A slot is taken when the task is queued and must come back whether
// the task runs or is destroyed unrun.
TEST(ImagePlugin, DecodesWaitingForAWorkerAreBounded)
{
    Images images;
    auto& host = images.image.fakeHost;
    // From here on the host keeps tasks instead of running them, so a decode answers "pending" and
    // its slot stays taken until the test acts. The setting remains on after the held tasks have
    // run.
    host.holdWorkerTasks = true;
    auto const png = readFile(QUORVEL_ICON_DIR "/32x32.png");
    json const file { { "path", QUORVEL_ICON_DIR "/32x32.png" } };
    std::string const busy = "error: too many images are being decoded (at most 8); wait for one to finish";
    for (int queued = 0; queued < 4; ++queued) {
        EXPECT_EQ(images.image.invoke("from_path", file), "pending");
        EXPECT_EQ(images.image.invoke("from_bytes", png), "pending");
    }
    EXPECT_EQ(images.image.invoke("from_path", file), busy);
    EXPECT_EQ(images.image.invoke("from_bytes", png), busy);
    // Nothing that waits for a slot is counted: pixels and reads are answered at once.
    EXPECT_EQ(images.image.invoke("new", json { { "rgba", bridge::Bytes(4, 1) }, { "width", 1 }, { "height", 1 } }), "1");
    // The two refused calls must not have queued a task.
    EXPECT_EQ(host.heldTasks.size(), 8u);

    // The workers catch up: every queued decode is answered, and the slots are free again.
    host.runHeldTasks();
    auto const answers = images.image.answers();
    // One answer for each call so far: 8 decodes, 2 refusals and the image made from pixels.
    ASSERT_EQ(answers.size(), 11u);
    // Answers are listed by call, not by the time they arrived, so the decodes fill places 0 to 7.
    // Their ids start at 2 because the image from pixels was stored while they were waiting and
    // took id 1.
    for (std::size_t index = 0; index < 8; ++index)
        EXPECT_EQ(answers[index], std::to_string(index + 2)) << index;
    EXPECT_EQ(images.image.invoke("from_path", file), "pending");
    // A task dropped without running (the application ending) gives its slot back too.
    host.heldTasks.clear();
    for (int queued = 0; queued < 8; ++queued)
        EXPECT_EQ(images.image.invoke("from_bytes", png), "pending");
    EXPECT_EQ(images.image.invoke("from_bytes", png), busy);
}

// An image of 17 pixels needs 68 bytes and breaks the byte limit of 64 on its own. Two of 8 pixels
// take 32 bytes each and fill the table exactly, which is still allowed.
TEST(ImagePlugin, TheTableIsBounded)
{
    Images images({ .maxEntries = 2, .maxBytes = 64 });
    auto const make = [&](std::uint32_t pixels) {
        return images.image.invoke("new", json { { "rgba", bridge::Bytes(pixels * 4, 1) }, { "width", pixels }, { "height", 1 } });
    };
    EXPECT_EQ(make(17), "error: open resources would hold more than 64 bytes; close some first");
    EXPECT_EQ(make(8), "1");
    EXPECT_EQ(make(8), "2");
    // This request would break both limits, with a third entry and 68 bytes in total, and the
    // entry count is the one reported.
    EXPECT_EQ(make(1), "error: too many open resources (at most 2); close some first");
    // A decode that succeeds must still find room in the table, so it gets the same error as an
    // image made from pixels.
    EXPECT_EQ(images.image.invoke("from_path", json { { "path", QUORVEL_ICON_DIR "/32x32.png" } }),
        "error: too many open resources (at most 2); close some first");
    EXPECT_EQ(images.resources.invoke("close", json { { "rid", 2 } }), "null");
    // Closing one image returns both its entry and its 32 bytes, so the same size fits again. The
    // new id is 3: refused requests use up no id, and the closed id 2 isn't handed out again.
    EXPECT_EQ(make(8), "3");
}

}
}
