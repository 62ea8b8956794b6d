/*
 * Exercises the table that records which web view listens to which event and for which target.
 * listen() hands out an identifier, reached() groups the identifiers an audience reaches by web
 * view, and unlisten(), the remove functions and clear() take listeners out again. The tests pin
 * down that numbering is shared by the whole table, that order of registration is kept, and that
 * the limits on listeners and text lengths are enforced by the table itself.
 */
#include "plugins/event/listener_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace quorvel::plugins::event {

namespace {

// A web view in a window of the same label, as the main window's is.
bridge::WebViewIdentity view(std::string const& label)
{
    return { label, label };
}

// Gives the identifiers of one web view out of the grouped answer. An empty result stands for a
// web view without an entry, so tests that care about the entry itself call reached() directly.
std::vector<EventId> idsFor(ListenerTable const& table, std::string const& webView, std::string const& event,
    EventAudience const& audience = EventAudience::everyone())
{
    for (auto const& reached : table.reached(event, audience)) {
        if (reached.webViewLabel == webView)
            return reached.ids;
    }
    return {};
}

}

TEST(ListenerTable, IdentifiersCountFromZeroAcrossWebViewsAndEvents)
{
    ListenerTable table;
    EXPECT_EQ(table.listen(view("main"), "a", anyTarget()), 0u);
    EXPECT_EQ(table.listen(view("other"), "a", anyTarget()), 1u);
    // The counter belongs to the table, not to a web view or an event, so "b" continues at 2
    // although it is the first listener for that name.
    EXPECT_EQ(table.listen(view("main"), "b", anyTarget()), 2u);
    EXPECT_EQ(table.listen(view("main"), "a", anyTarget()), 3u);
    EXPECT_EQ(idsFor(table, "main", "a"), (std::vector<EventId> { 0, 3 }));
    EXPECT_EQ(idsFor(table, "other", "a"), (std::vector<EventId> { 1 }));
    EXPECT_EQ(idsFor(table, "main", "b"), (std::vector<EventId> { 2 }));
    EXPECT_TRUE(table.reached("c", EventAudience::everyone()).empty());
}

TEST(ListenerTable, IdentifiersAreUniqueWhenManyThreadsListenInSeveralWebViews)
{
    ListenerTable table;
    constexpr int kThreads = 8;
    constexpr int kPerThread = 1000;
    // Sized before the threads start, so each thread appends only to its own inner vector and
    // needs no lock. Growing the outer vector while they run would be a data race.
    std::vector<std::vector<EventId>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&, t] {
            // Eight threads share three labels, so threads also compete within one web view: 0, 3
            // and 6 all use "view-0". That makes 3000 listeners there, which the limit per web
            // view has to allow, as the result of listen() is dereferenced unchecked.
            auto const webView = "view-" + std::to_string(t % 3);
            for (int i = 0; i < kPerThread; ++i)
                taken[t].push_back(*table.listen(view(webView), "tick", anyTarget()));
        });
    }
    // The vectors may be read only after all the threads have been joined.
    for (auto& thread : threads)
        thread.join();
    std::set<EventId> all;
    for (auto const& ids : taken) {
        EXPECT_TRUE(std::ranges::is_sorted(ids));
        all.insert(ids.begin(), ids.end());
    }
    // 8000 distinct identifiers with 0 as the smallest and 7999 as the largest leave room for
    // neither a gap nor a duplicate.
    ASSERT_EQ(all.size(), std::size_t(kThreads * kPerThread));
    EXPECT_EQ(*all.begin(), 0u);
    EXPECT_EQ(*all.rbegin(), EventId(kThreads * kPerThread - 1));
    std::size_t reached = 0;
    for (auto const& webView : table.reached("tick", EventAudience::everyone())) {
        // Within a web view the identifiers stay in rising order even when several threads add to
        // it. Taking a number and storing the listener as two separate steps could let a later
        // number be stored first.
        EXPECT_TRUE(std::ranges::is_sorted(webView.ids)) << webView.webViewLabel;
        reached += webView.ids.size();
    }
    EXPECT_EQ(reached, all.size());
}

TEST(ListenerTable, UnlistenRemovesOnlyThatListenerOfThatWebView)
{
    ListenerTable table;
    auto const first = *table.listen(view("main"), "a", anyTarget());
    auto const second = *table.listen(view("main"), "a", anyTarget());
    auto const elsewhere = *table.listen(view("other"), "a", anyTarget());

    table.unlisten("main", "b", first); // wrong event name: nothing
    table.unlisten("main", "a", elsewhere); // another web view's identifier: nothing
    // An unknown web view label is ignored too. An identifier removes a listener only when the web
    // view and the event name match as well.
    table.unlisten("nowhere", "a", first);
    EXPECT_EQ(idsFor(table, "main", "a"), (std::vector<EventId> { first, second }));
    EXPECT_EQ(idsFor(table, "other", "a"), (std::vector<EventId> { elsewhere }));

    table.unlisten("main", "a", first);
    // Removing the same listener twice is harmless: the second call finds nothing and leaves its
    // neighbour in place.
    table.unlisten("main", "a", first);
    EXPECT_EQ(idsFor(table, "main", "a"), (std::vector<EventId> { second }));
    table.unlisten("main", "a", second);
    EXPECT_EQ(idsFor(table, "main", "a"), std::vector<EventId> {});
    EXPECT_EQ(idsFor(table, "other", "a"), (std::vector<EventId> { elsewhere }));
}

TEST(ListenerTable, ReachedKeepsRegistrationOrderAndSkipsWhatTheAudienceExcludes)
{
    ListenerTable table;
    auto const window = *table.listen(view("main"), "e", windowTarget("main"));
    auto const app = *table.listen(view("main"), "e", { EventTargetKind::App, "" });
    auto const any = *table.listen(view("main"), "e", anyTarget());
    auto const otherWindow = *table.listen(view("main"), "e", windowTarget("other"));
    // A listener for any target is reached by each audience tried here. The window audience leaves
    // out the app listener and the one aimed at window "other", and the app audience leaves out
    // both window listeners.
    EXPECT_EQ(idsFor(table, "main", "e", EventAudience::windowOf("main")), (std::vector<EventId> { window, any }));
    EXPECT_EQ(idsFor(table, "main", "e", EventAudience::emittedTo({ EventTargetKind::App, "" })), (std::vector<EventId> { app, any }));
    EXPECT_EQ(idsFor(table, "main", "e"), (std::vector<EventId> { window, app, any, otherWindow }));
    // A web view whose listeners are all excluded gets no entry at all.
    table.listen(view("second"), "e", windowTarget("other"));
    for (auto const& webView : table.reached("e", EventAudience::windowOf("main")))
        EXPECT_EQ(webView.webViewLabel, "main");
}

TEST(ListenerTable, ForgettingAWindowForgetsEveryWebViewInIt)
{
    ListenerTable table;
    // The window label comes first and the web view label second, so two web views share window
    // "main" here.
    table.listen({ "main", "content" }, "a", anyTarget());
    table.listen({ "main", "sidebar" }, "a", anyTarget());
    table.listen({ "other", "other" }, "a", anyTarget());
    table.removeWindow("content"); // a web view label is not a window label
    // There is one entry for each web view, not for each window, hence three.
    EXPECT_EQ(table.reached("a", EventAudience::everyone()).size(), 3u);
    table.removeWindow("main");
    auto const left = table.reached("a", EventAudience::everyone());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].webViewLabel, "other");
}

TEST(ListenerTable, ForgettingAWebViewOrEverything)
{
    ListenerTable table;
    table.listen(view("main"), "a", anyTarget());
    table.listen(view("other"), "a", anyTarget());
    table.removeWebView("main");
    ASSERT_EQ(table.reached("a", EventAudience::everyone()).size(), 1u);
    EXPECT_EQ(table.reached("a", EventAudience::everyone())[0].webViewLabel, "other");
    table.clear();
    EXPECT_TRUE(table.reached("a", EventAudience::everyone()).empty());
    // Identifiers go on counting after a clear.
    EXPECT_EQ(table.listen(view("main"), "a", anyTarget()), 2u);
}

TEST(ListenerTable, AWebViewCannotGrowTheTableWithoutBound)
{
    ListenerTable table;
    // Even turns register "b", so identifier 0 belongs to "b", which the unlisten() call below
    // relies on. Spreading the listeners over two names shows that the limit counts the web view's
    // total, not the listeners of one event.
    for (std::size_t i = 0; i < ListenerTable::kMaxListenersPerWebView; ++i)
        ASSERT_TRUE(table.listen(view("main"), i % 2 ? "a" : "b", anyTarget()));
    auto const refused = table.listen(view("main"), "c", anyTarget());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Too many event listeners in this web view");
    // The limit is counted for each web view separately, so a full one does not stop another.
    EXPECT_TRUE(table.listen(view("other"), "c", anyTarget()));
    // Unlistening makes room again.
    table.unlisten("main", "b", 0);
    EXPECT_TRUE(table.listen(view("main"), "c", anyTarget()));
    // Removing one listener freed exactly one place, and the line above has taken it.
    EXPECT_FALSE(table.listen(view("main"), "c", anyTarget()));
}

// Listeners can also come from other plugins through the event sink, which do not read their
// arguments with this plugin's readers: the table keeps the bounds itself.
TEST(ListenerTable, RefusesNamesAndLabelsPastTheirBoundsRecordingNothing)
{
    struct Case {
        // The bound is inclusive: 1024 bytes pass for both the name and the label, and 1025 are
        // refused.
        std::string event;
        EventTarget target;
        char const* error;
    } const cases[] = {
        { std::string(1024, 'e'), windowTarget(std::string(1024, 'w')), nullptr },
        { std::string(1025, 'e'), anyTarget(), "Event name must be at most 1024 bytes long." },
        { "e", windowTarget(std::string(1025, 'w')), "label must be at most 1024 bytes long" },
        { "e", EventTarget { EventTargetKind::AnyLabel, std::string(600000, 'w') }, "label must be at most 1024 bytes long" },
    };
    ListenerTable table;
    for (auto const& c : cases) {
        auto const listened = table.listen(view("main"), c.event, c.target);
        if (c.error) {
            ASSERT_FALSE(listened) << c.event.size();
            EXPECT_EQ(listened.error().message, c.error);
            // The name accepted in the first case is 1024 letters long and differs from those
            // refused, so an entry found here could only come from the refused call.
            EXPECT_TRUE(table.reached(c.event, EventAudience::everyone()).empty());
        } else {
            EXPECT_TRUE(listened) << listened.error().message;
        }
    }
}

}
