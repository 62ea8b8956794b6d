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
        EXPECT_EQ(errorOf(table.close(c.id, table.currentPage(kMain))), c.closeError) << c.id;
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
    ASSERT_TRUE(table.close(1, table.currentPage(kMain)));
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

TEST(ResourceTable, APageClosesOnlyWhatItMade)
{
    ResourceTable table;
    WebViewIdentity const inspector { "main", "inspector" };
    auto const mine = *table.add(table.currentPage(kMain), blob(10));
    auto const theirs = *table.add(table.currentPage(inspector), blob(20));
    auto const elsewhere = *table.add(table.currentPage({ "second", "second" }), blob(30));
    auto const current = table.currentPage(kMain);
    auto const kept = *table.add(current, blob(40));

    struct Case {
        ResourceId id;
        PageToken closer;
        std::string error;
    } const cases[] = {
        { theirs, table.currentPage(kMain), "resource id 2 belongs to another page" },
        { mine, table.currentPage(inspector), "resource id 1 belongs to another page" },
        { elsewhere, table.currentPage(kMain), "resource id 3 belongs to another page" },
        // A token of the right web view but of a page it has not shown yet.
        { mine, PageToken { kMain, current.page + 1 }, "resource id 1 belongs to another page" },
        { mine, table.currentPage(kMain), "" },
        { theirs, table.currentPage(inspector), "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(errorOf(table.close(c.id, c.closer)), c.error) << c.id << " by " << c.closer.owner.webViewLabel;
    // What was refused stays, counted.
    EXPECT_TRUE(table.get(elsewhere));
    EXPECT_TRUE(table.get(kept));
    EXPECT_EQ(table.byteSize(), 70u);
    // The native side's own close asks no page.
    EXPECT_TRUE(table.close(elsewhere));
    EXPECT_EQ(table.byteSize(), 40u);
}

TEST(ResourceTable, APageThatWasReplacedClosesNothingOfTheNextPage)
{
    ResourceTable table;
    auto const old = table.currentPage(kMain);
    table.releaseWebView("main");
    auto const fresh = *table.add(table.currentPage(kMain), blob(1));
    EXPECT_EQ(errorOf(table.close(fresh, old)), "resource id 1 belongs to another page");
    EXPECT_TRUE(table.get(fresh));
}

// A resource that grows after it was added, as a menu item does when it is given an icon.
class Growing final : public Resource {
public:
    std::size_t byteSize() const override { return bytes; }
    void closed() const override { ++closings; }
    mutable std::size_t bytes = 10;
    mutable int closings = 0;
};

TEST(ResourceTable, GrowthIsCountedBeforeItHappensAndBoundedByTheLimit)
{
    ResourceTable table({ .maxEntries = 10, .maxBytes = 100 });
    auto const resource = std::make_shared<Growing>();
    auto const id = *table.add(table.currentPage(kMain), resource);
    auto const other = *table.add(table.currentPage(kMain), blob(20));
    EXPECT_EQ(table.byteSize(), 30u);

    struct Case {
        std::size_t growth; // what the resource asks for
        std::size_t grownTo; // what it holds after its change, when the growth was granted
        std::string error;
        std::size_t counted; // what the table counts afterwards
    } const cases[] = {
        { 50, 60, "", 80 },
        // More than the room left: refused, counting nothing; the resource must not change.
        { 21, 0, "open resources would hold more than 100 bytes; close some first", 80 },
        { ~std::size_t(0), 0, "open resources would hold more than 100 bytes; close some first", 80 },
        // Asked for more than it took: recount keeps only what it holds.
        { 20, 65, "", 85 },
        // A change that shrinks it gives room back.
        { 0, 5, "", 25 },
        { 75, 80, "", 100 },
    };
    for (auto const& c : cases) {
        auto const grown = table.grow(id, c.growth);
        EXPECT_EQ(errorOf(grown), c.error) << c.growth;
        if (grown) {
            resource->bytes = c.grownTo;
            table.recount(id);
        }
        EXPECT_EQ(table.byteSize(), c.counted) << c.growth;
    }
    EXPECT_EQ(table.add(table.currentPage(kMain), blob(1)).error().message,
        "open resources would hold more than 100 bytes; close some first");
    EXPECT_EQ(errorOf(table.grow(999, 1)), "resource id 999 not found");
    table.recount(999);

    // Closing gives back what it holds now, not what it held when it was added; the resource
    // is told once, and a page replaced tells it nothing.
    ASSERT_TRUE(table.close(id, table.currentPage(kMain)));
    EXPECT_EQ(table.byteSize(), 20u);
    EXPECT_EQ(resource->closings, 1);
    auto const second = std::make_shared<Growing>();
    ASSERT_TRUE(table.add(table.currentPage(kMain), second));
    table.releaseWebView("main");
    EXPECT_EQ(second->closings, 0);
    EXPECT_EQ(table.byteSize(), 0u);
    (void)other;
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
                    (void)table.close(*id, table.currentPage(owner));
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
