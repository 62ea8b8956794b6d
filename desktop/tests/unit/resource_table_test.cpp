#include "bridge/resource_table.h"

#include <gtest/gtest.h>

#include <thread>

namespace quorvel::bridge {
namespace {

class Blob final : public Resource {
public:
    explicit Blob(std::size_t size)
        : m_bytes(size)
    {
    }
    std::size_t byteSize() const override { return m_bytes.size(); }

private:
    std::vector<char> m_bytes;
};

class Other final : public Resource {
public:
    std::size_t byteSize() const override { return 0; }
};

std::shared_ptr<Blob const> blob(std::size_t size)
{
    return std::make_shared<Blob const>(size);
}

WebViewIdentity const kMain { "main", "main" };

std::string errorOf(Result<void> const& result)
{
    return result ? "" : result.error().message;
}

TEST(ResourceTable, FindsAndClosesByIdAndNamesUnknownIds)
{
    ResourceTable table;
    auto const first = table.add(table.currentPage(kMain), blob(10));
    auto const second = table.add(table.currentPage(kMain), std::make_shared<Other const>());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, 1u);
    EXPECT_EQ(*second, 2u);
    EXPECT_TRUE(table.get<Blob>(*first, "a blob"));
    EXPECT_EQ(table.get<Blob>(*second, "a blob").error().message, "resource id 2 is not a blob");

    struct Case {
        ResourceId id;
        std::string closeError;
    } const cases[] = {
        { 1, "" },
        { 1, "resource id 1 not found" },
        { 2, "" },
        { 0, "resource id 0 not found" },
        { 3, "resource id 3 not found" },
        { 4294967295u, "resource id 4294967295 not found" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(errorOf(table.close(c.id)), c.closeError) << c.id;
    EXPECT_EQ(table.get(1).error().message, "resource id 1 not found");
    EXPECT_EQ(table.get<Blob>(2, "a blob").error().message, "resource id 2 not found");
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.byteSize(), 0u);
    EXPECT_EQ(table.add(table.currentPage(kMain), nullptr).error().message, "no resource to add");

    // Ids are never reused: a closed id keeps failing instead of reaching a newer resource.
    EXPECT_EQ(*table.add(table.currentPage(kMain), blob(1)), 3u);
    EXPECT_FALSE(table.get(1));
}

// A resource that claims a size without holding it, so that limits can be probed up to the
// largest size.
class Claim final : public Resource {
public:
    explicit Claim(std::size_t bytes)
        : m_bytes(bytes)
    {
    }
    std::size_t byteSize() const override { return m_bytes; }

private:
    std::size_t m_bytes;
};

TEST(ResourceTable, BoundsEntriesAndBytes)
{
    ResourceTable table({ .maxEntries = 3, .maxBytes = 100 });
    struct Case {
        std::size_t bytes;
        char const* error;
    } const cases[] = {
        { ~std::size_t(0), "open resources would hold more than 100 bytes; close some first" },
        { 101, "open resources would hold more than 100 bytes; close some first" },
        { 60, nullptr },
        { 50, "open resources would hold more than 100 bytes; close some first" },
        { 40, nullptr },
        { 1, "open resources would hold more than 100 bytes; close some first" },
        { 0, nullptr },
        { 0, "too many open resources (at most 3); close some first" },
    };
    for (auto const& c : cases) {
        auto added = table.add(table.currentPage(kMain), std::make_shared<Claim const>(c.bytes));
        if (c.error)
            EXPECT_EQ(added ? "" : added.error().message, c.error) << c.bytes;
        else
            EXPECT_TRUE(added) << c.bytes << ": " << added.error().message;
    }
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.byteSize(), 100u);
    // Closing gives room back.
    ASSERT_TRUE(table.close(1));
    EXPECT_EQ(table.byteSize(), 40u);
    EXPECT_TRUE(table.add(table.currentPage(kMain), blob(60)));
    EXPECT_EQ(table.byteSize(), 100u);
}

TEST(ResourceTable, ReleasesEverythingAPageCreatedAndGivesTheMemoryBack)
{
    ResourceTable table;
    std::weak_ptr<Blob const> mainBlob;
    std::shared_ptr<Blob const> held;
    {
        auto made = blob(1000);
        mainBlob = made;
        ASSERT_TRUE(table.add(table.currentPage(kMain), std::move(made)));
    }
    ASSERT_TRUE(table.add(table.currentPage(kMain), blob(10)));
    auto const other = table.add(table.currentPage({ "main", "inspector" }), blob(5));
    auto const second = table.add(table.currentPage({ "second", "second" }), blob(7));
    ASSERT_TRUE(second);
    ASSERT_TRUE(other);
    held = *table.get<Blob>(2, "a blob");

    EXPECT_EQ(table.releaseWebView("main"), 2u);
    EXPECT_TRUE(mainBlob.expired());
    // A command still using a resource keeps it until it is done; the table forgot it already.
    EXPECT_EQ(held->byteSize(), 10u);
    EXPECT_FALSE(table.get(2));
    EXPECT_TRUE(table.get(*other));
    EXPECT_TRUE(table.get(*second));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.byteSize(), 12u);
    EXPECT_EQ(table.releaseWebView("main"), 0u);
    EXPECT_EQ(table.releaseWebView("mai"), 0u);
    // A window takes every web view in it along.
    EXPECT_EQ(table.releaseWindow("main"), 1u);
    EXPECT_TRUE(table.get(*second));
    EXPECT_EQ(table.releaseWindow("second"), 1u);
    EXPECT_EQ(table.byteSize(), 0u);
}

TEST(ResourceTable, APageThatIsGoneCannotAddResources)
{
    ResourceTable table;
    WebViewIdentity const inspector { "main", "inspector" };
    auto const before = table.currentPage(kMain);
    auto const otherView = table.currentPage(inspector);
    auto const elsewhere = table.currentPage({ "second", "second" });
    // The main web view moves to another page while a resource is being made for the old one.
    table.releaseWebView("main");
    auto const late = table.add(before, blob(10));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message, "the page that asked for the resource is gone");
    EXPECT_TRUE(table.add(table.currentPage(kMain), blob(10)));
    EXPECT_TRUE(table.add(otherView, blob(1)));
    // The window goes, with every web view in it; other windows are not touched.
    auto const afterPage = table.currentPage(kMain);
    table.releaseWindow("main");
    EXPECT_FALSE(table.add(afterPage, blob(1)));
    EXPECT_FALSE(table.add(otherView, blob(1)));
    EXPECT_TRUE(table.add(elsewhere, blob(1)));
    EXPECT_EQ(table.size(), 1u);
    // A token the table never handed out names no page.
    EXPECT_FALSE(table.add(PageToken { { "x", "unknown" }, 0 }, blob(1)));
}

TEST(ResourceTable, StaysConsistentUnderConcurrentUse)
{
    ResourceTable table({ .maxEntries = 64, .maxBytes = 64 * 100 });
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&table, thread] {
            WebViewIdentity const owner { "main", "view" + std::to_string(thread) };
            for (int round = 0; round < 2000; ++round) {
                auto id = table.add(table.currentPage(owner), blob(100));
                if (id && round % 3)
                    (void)table.close(*id);
                if (round % 50 == 0)
                    table.releaseWebView(owner.webViewLabel);
            }
            table.releaseWebView(owner.webViewLabel);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.byteSize(), 0u);
}

}
}
