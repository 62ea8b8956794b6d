/*
 * Checks how a command sends a series of messages to the page that called it. A small message is
 * written into a script evaluated in the page, while a large one waits in a store and the script
 * makes the page fetch it by identifier. Channels of a fixture share one store, which knows the
 * current page of each web view. A page has to be committed before a channel can be opened, and
 * replacing it makes its channels and waiting messages void. The last test drives the same path
 * through the plugin, a window and the main-thread queue.
 */
#include "bridge/command_table.h"
#include "bridge/ipc/channel.h"
#include "bridge/ipc/channel_fetch.h"
#include "core/reserved_names.h"
#include "shell/event_hub.h"
#include "shell/shell_host.h"
#include "shell/window.h"
#include "shell/window_registry.h"
#include "tests/unit/main_thread_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

namespace quorvel::bridge {

namespace {

constexpr char kWebView[] = "main";

// Collects what a channel evaluates in its page.
struct Page {
    // Guards the scripts while several threads send. The tests read them without it, after those
    // threads are joined.
    std::mutex lock;
    std::vector<std::string> scripts;

    // The sink keeps a pointer to this page, so the page must outlive each channel that was given
    // it.
    ScriptSink sink()
    {
        return [this](std::string script) {
            std::lock_guard guard(lock);
            scripts.push_back(std::move(script));
        };
    }
};

// Runs posted work at once.
MainThreadPoster immediately()
{
    // With no queue in between, an answer has arrived by the time the call that resolves it
    // returns.
    return MainThreadPoster([](MainThreadPoster::Work work) { work(); });
}

// A JSON string whose text is exactly `length` bytes long.
nlohmann::json jsonOfLength(std::size_t length)
{
    // The quotes around the text are the other two bytes, and the letter needs no escape. A length
    // below 2 would wrap around in the subtraction.
    return std::string(length - 2, 'j');
}

// One store with a committed page in "main", and a record of the scripts sent there. It stands in
// for the window and the plugin where a test needs just channels and fetches.
struct Fixture {
    std::shared_ptr<PendingChannelStore> store;
    Page page;

    explicit Fixture(PendingChannelLimits limits = {})
        : store(std::make_shared<PendingChannelStore>(limits))
    {
        // Without a committed page there is no current page, and channel() would read an empty
        // optional.
        store->pageCommitted(kWebView);
    }

    Channel channel(std::uint32_t id = 7)
    {
        // The channel is tied to the page that is current at this moment. One made before a later
        // commit keeps the old page and is refused from then on.
        return Channel(id, *store->currentPage(kWebView), store, page.sink());
    }

    // The answer of the channel fetch command for the given header value (none: no header).
    InvokeResponse fetch(std::optional<std::string> header, std::string webView = kWebView)
    {
        // Filled in by the resolver's callback below. Reading it at the end relies on the
        // immediate poster, since a queued answer would not be there yet.
        std::optional<InvokeResponse> answer;
        Invocation invocation {
            .command = kChannelFetchCommandName,
            .body = nlohmann::json(nullptr),
            .headers = {},
            .webView = { webView, webView },
            .resolver = InvokeResolver(immediately(), [&](InvokeOutcome outcome) { answer = std::move(*outcome); }),
        };
        // The name is in lower case here and in mixed case in the script and in the plugin test,
        // so the command has to accept both.
        if (header)
            invocation.headers.push_back({ "quorvel-channel-id", *header });
        fetchChannelData(*store, invocation);
        return *answer;
    }
};

// A window whose web view records what it is asked to evaluate.
class RecordingWindow final : public shell::NativeWindow, public shell::NativeWebView {
public:
    explicit RecordingWindow(shell::WindowClient& client)
        : m_client(client)
    {
    }
    // The window is its own web view, so a single object sees the scripts meant for either.
    shell::NativeWebView& webView() override { return *this; }
    // Reports the end at once, with no event loop in between.
    void close() override { m_client.destroyed(); }
    void evaluateScript(std::string const& script) override { scripts.push_back(script); }
    bridge::LogicalRect bounds() override { return {}; }
    double scaleFactor() override { return 1; }
    bridge::WindowState state() override { return {}; }
    void toggleMaximize() override { }
    void performMenuItem(bridge::PredefinedMenuItem const&) override { }
    void setMenu(std::shared_ptr<shell::Menu const>) override { }
    void popUpMenu(std::shared_ptr<shell::Menu const>, std::optional<LogicalPosition>) override { }

    std::vector<std::string> scripts;

private:
    shell::WindowClient& m_client;
};

// Gives the host the screen it has to be built with. No test here asks about monitors or the
// cursor.
class NoScreen final : public shell::Screen {
public:
    std::vector<MonitorGeometry> monitors() override { return {}; }
    std::optional<PhysicalPosition> cursorPosition() override { return std::nullopt; }
};

// Lends the plugin the test's host and collects the commands it registers, so that the test can
// call them directly. Page scripts are dropped.
class FakeSetup final : public PluginSetup {
public:
    explicit FakeSetup(PluginHost& host)
        : m_host(host)
    {
    }
    PluginHost& host() override { return m_host; }
    CommandTable& commands() override { return table; }
    void addPageScript(std::string) override { }

    // Public so that a test can run a registered command without going through a page.
    CommandTable table;

private:
    PluginHost& m_host;
};

// The script expected for a stored message, compared byte for byte, line breaks included. It
// fetches the payload by dataId and hands it to the callback together with its index. If the fetch
// fails while the callback still exists, the error is logged; if the callback is gone, it is run
// with null instead.
std::string fetchScript(std::uint32_t channel, std::uint64_t dataId, std::uint64_t index)
{
    return "((bridge, channel) => bridge.invoke('plugin:__channel__|fetch', null, { headers: { 'Quorvel-Channel-Id': '"
        + std::to_string(dataId) + "' } }).then(\n"
          "  (response) => bridge.runCallback(channel, { message: response, index: " + std::to_string(index)
        + " }),\n"
          "  (error) => (bridge.callbacks.has(channel) ? console.error(error) : bridge.runCallback(channel, null))))(window['__QUORVEL__'], "
        + std::to_string(channel) + ");";
}

}

TEST(ChannelArgument, AcceptsOnlyThePrefixAndADecimalCallbackIdentifier)
{
    struct Case {
        nlohmann::json argument;
        std::optional<std::uint32_t> id;
    };
    // The identifier is a 32-bit number: 4294967295 is the last one accepted and 4294967296 is
    // refused, not wrapped to 0. Leading zeros are allowed, so 007 is 7, but signs, spaces and
    // trailing text are not.
    Case const cases[] = {
        { "__CHANNEL__:0", 0 },
        { "__CHANNEL__:42", 42 },
        { "__CHANNEL__:4294967295", 4294967295u },
        { "__CHANNEL__:007", 7 },
        { "__CHANNEL__:4294967296", std::nullopt },
        { "__CHANNEL__:99999999999999999999999", std::nullopt },
        { "__CHANNEL__:", std::nullopt },
        { "__CHANNEL__:-1", std::nullopt },
        { "__CHANNEL__:+1", std::nullopt },
        { "__CHANNEL__: 1", std::nullopt },
        { "__CHANNEL__:1 ", std::nullopt },
        { "__CHANNEL__:12abc", std::nullopt },
        { "__CHANNEL__:0x10", std::nullopt },
        { "__channel__:1", std::nullopt },
        { "CHANNEL:1", std::nullopt },
        { " __CHANNEL__:1", std::nullopt },
        { "1", std::nullopt },
        { "", std::nullopt },
        { 1, std::nullopt },
        { nullptr, std::nullopt },
        { nlohmann::json::array({ "__CHANNEL__:1" }), std::nullopt },
        { nlohmann::json { { "id", 1 } }, std::nullopt },
    };
    for (auto const& [argument, id] : cases) {
        auto const parsed = parseChannelId(argument);
        if (id) {
            ASSERT_TRUE(parsed) << argument.dump();
            EXPECT_EQ(*parsed, *id) << argument.dump();
        } else {
            ASSERT_FALSE(parsed) << argument.dump();
            EXPECT_EQ(parsed.error().message, "invalid channel identifier") << argument.dump();
        }
    }
}

TEST(ChannelArgument, IsATypedArgumentOfTheInvokingPage)
{
    Fixture fixture;
    // The sink is the same whatever page is asked for, so the test depends on the store alone to
    // decide whether a page exists.
    auto const opener = std::make_shared<ChannelOpener>(fixture.store, [&](PageKey const&) { return fixture.page.sink(); });
    std::vector<std::string> answers;
    std::vector<std::uint32_t> opened;
    CommandTable table;
    // The key names the argument that fills the handler's parameter. The handler runs after that
    // argument has been read, so a refused one leaves the opened list untouched.
    table.add("stream", keys("onEvent"), [&](Channel channel) -> CommandAnswer {
        opened.push_back(channel.id());
        EXPECT_EQ(channel.page(), *fixture.store->currentPage(kWebView));
        return nullptr;
    });
    auto const run = [&](nlohmann::json body, std::string webView = kWebView) {
        Invocation invocation {
            .command = "stream",
            .body = std::move(body),
            .headers = {},
            .webView = { webView, webView },
            .resolver = InvokeResolver(immediately(), [&](InvokeOutcome outcome) {
                // The error is a JSON string, so it is parsed to compare the plain message without
                // quotes and escapes. An outcome without an error is noted as "ok".
                auto const* error = outcome ? std::get_if<ErrorAnswer>(&*outcome) : nullptr;
                answers.push_back(error ? nlohmann::json::parse(error->json).get<std::string>() : "ok");
            }),
            .channels = opener,
        };
        // The command counts as handled even when its arguments are refused; the refusal travels
        // in the answer.
        ASSERT_TRUE(table.handle(invocation));
    };

    run({ { "onEvent", "__CHANNEL__:31" } });
    run({ { "onEvent", "__CHANNEL__:x" } });
    run({ { "onEvent", 12 } });
    run(nlohmann::json::object());
    // A web view that shows no page has nothing to send to.
    run({ { "onEvent", "__CHANNEL__:31" } }, "other");
    // Five calls were made, and just the first reached the handler.
    EXPECT_EQ(opened, std::vector<std::uint32_t>({ 31 }));
    EXPECT_EQ(answers, std::vector<std::string>({
                           "ok",
                           "invalid args `onEvent` for command `stream`: invalid channel identifier",
                           "invalid args `onEvent` for command `stream`: invalid channel identifier",
                           "invalid args `onEvent` for command `stream`: command stream missing required key onEvent",
                           "invalid args `onEvent` for command `stream`: the channel's page is gone",
                       }));

    // Read without its invocation, a channel has no page to belong to.
    InvokeBody const body = nlohmann::json { { "onEvent", "__CHANNEL__:1" } };
    // This reader is given the command's name and body but no invocation, so it cannot tell which
    // page the channel would belong to.
    auto const unbound = ArgumentReader("stream", body).read<Channel>("onEvent");
    ASSERT_FALSE(unbound);
    EXPECT_EQ(unbound.error().message,
        "invalid args `onEvent` for command `stream`: command stream read an argument that needs its invocation without it");
}

TEST(Channel, WritesSmallMessagesIntoTheScriptAndStoresLargeOnes)
{
    struct Case {
        char const* what;
        std::size_t size;
        bool json;
        bool stored;
    };
    // Sizes on both sides of each limit: JSON is stored from 8192 bytes of text, quotes included,
    // and raw bytes from 1024. Empty raw data is still a message and goes inline.
    Case const cases[] = {
        { "json 8191", 8191, true, false },
        { "json 8192", 8192, true, true },
        { "raw 1023", 1023, false, false },
        { "raw 1024", 1024, false, true },
        { "raw empty", 0, false, false },
    };
    for (auto const& [what, size, json, stored] : cases) {
        Fixture fixture;
        auto channel = fixture.channel(9);
        // The null message of a raw case is a placeholder; sendBytes is the call made there.
        nlohmann::json const message = json ? jsonOfLength(size) : nlohmann::json();
        Bytes const bytes(size, 0xAB);
        ASSERT_TRUE(json ? channel.send(message) : channel.sendBytes(bytes)) << what;
        ASSERT_EQ(fixture.page.scripts.size(), 1u) << what;
        auto const& script = fixture.page.scripts[0];
        EXPECT_EQ(fixture.store->entryCount(), stored ? 1u : 0u) << what;
        if (stored) {
            // Each case has a fixture of its own, so its stored message gets data identifier 1 and
            // index 0.
            EXPECT_EQ(script, fetchScript(9, 1, 0)) << what;
            EXPECT_EQ(fixture.store->byteCount(), size) << what;
            continue;
        }
        if (json) {
            EXPECT_EQ(script, "window.__QUORVEL__.runCallback(9, { message: " + message.dump() + ", index: 0 })") << what;
            continue;
        }
        // Inline bytes are written as decimal numbers, and 0xAB is 171. For size 0 the list stays
        // empty and the array is [].
        std::string array;
        for (std::size_t i = 0; i < size; ++i)
            array += i ? ",171" : "171";
        EXPECT_EQ(script, "window.__QUORVEL__.runCallback(9, { message: new Uint8Array([" + array + "]).buffer, index: 0 })") << what;
    }
}

TEST(Channel, IndexesMessagesFromZeroAndEndsWithTheCount)
{
    Fixture fixture;
    auto channel = fixture.channel(3);
    ASSERT_TRUE(channel.send("a"));
    // 2000 bytes are above the raw limit, so this message is stored. It still takes its place in
    // the sequence, as index 1.
    ASSERT_TRUE(channel.sendBytes(Bytes(2000, 1)));
    // A copy is the same channel: it continues the sequence.
    auto copy = channel;
    ASSERT_TRUE(copy.send(nlohmann::json { { "n", 3 } }));
    channel.close();
    // Both copies are closed but a single end script is expected, as they share their state. Its
    // index is 3, the number of messages sent, which tells the page how many to wait for.
    copy.close();

    std::vector<std::string> const expected = {
        "window.__QUORVEL__.runCallback(3, { message: \"a\", index: 0 })",
        fetchScript(3, 1, 1),
        "window.__QUORVEL__.runCallback(3, { message: {\"n\":3}, index: 2 })",
        "window.__QUORVEL__.runCallback(3, { end: true, index: 3 })",
    };
    EXPECT_EQ(fixture.page.scripts, expected);

    // Nothing goes out after the end, and a refused message takes no index.
    auto const late = channel.send("late");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message, "the channel is closed");
    // Large enough to be stored, so this also tries the path where a payload must not stay behind
    // after a refusal. The one entry left is the 2000-byte message that was not fetched.
    ASSERT_FALSE(channel.sendBytes(Bytes(5000, 2)));
    EXPECT_EQ(fixture.page.scripts.size(), expected.size());
    // The stored message of the refused send was taken back.
    EXPECT_EQ(fixture.store->entryCount(), 1u);
}

TEST(ChannelFetch, AnswersWithThePayloadAsStoredOnce)
{
    Fixture fixture;
    auto channel = fixture.channel();
    // The long text takes the message over the JSON limit, and the quotes and backslash show that
    // the stored text comes back with its escapes intact.
    nlohmann::json const large = { { "text", std::string(9000, 'x') }, { "quote", "\"'\\" } };
    ASSERT_TRUE(channel.send(large));
    Bytes const bytes(70000, 0x5A);
    ASSERT_TRUE(channel.sendBytes(bytes));
    EXPECT_EQ(fixture.store->entryCount(), 2u);

    // Data identifiers count up from 1 in the order of storing, separately from the message
    // indexes, which start at 0.
    EXPECT_EQ(fixture.fetch("1"), InvokeResponse(JsonSuccess { toJsonText(large) }));
    EXPECT_EQ(fixture.fetch("2"), InvokeResponse(BytesSuccess { bytes }));
    EXPECT_EQ(fixture.store->entryCount(), 0u);
    // The byte count has to fall with the entries, or the store would slowly fill up with data
    // already fetched.
    EXPECT_EQ(fixture.store->byteCount(), 0u);

    // Fetched once: the second fetch finds nothing.
    EXPECT_EQ(fixture.fetch("1"), InvokeResponse(ErrorAnswer { "\"data not found\"" }));
    EXPECT_EQ(fixture.fetch("2"), InvokeResponse(ErrorAnswer { "\"data not found\"" }));
}

TEST(ChannelFetch, RefusesMissingGuessedAndMalformedIdentifiers)
{
    Fixture fixture;
    auto channel = fixture.channel();
    // The one entry has identifier 1. The spellings below that resemble 1 must not reach it.
    ASSERT_TRUE(channel.sendBytes(Bytes(4096, 1)));

    ErrorAnswer const notFound { "\"data not found\"" };
    struct Case {
        std::optional<std::string> header;
        InvokeResponse answer;
    };
    // 18446744073709551617 is 2 to the power 64 plus 1, which would wrap to the existing
    // identifier 1 if overflow were not refused. Apart from a missing header, the answer is the
    // same throughout, so it does not tell a malformed identifier from an unused one.
    Case const cases[] = {
        { std::nullopt, ErrorAnswer { "\"missing channel id header\"" } },
        { "", notFound },
        { "0", notFound },
        { "2", notFound },
        { "-1", notFound },
        { "+1", notFound },
        { " 1", notFound },
        { "1.0", notFound },
        { "0x1", notFound },
        { "18446744073709551617", notFound },
        { std::string(100000, '9'), notFound },
    };
    for (auto const& [header, answer] : cases)
        EXPECT_EQ(fixture.fetch(header), answer) << header.value_or("(none)").substr(0, 30);
    // Another web view cannot read this page's data.
    EXPECT_EQ(fixture.fetch("1", "other"), InvokeResponse(notFound));
    // None of that touched the entry.
    EXPECT_EQ(fixture.store->entryCount(), 1u);
    // The right identifier from the right web view still works, so the refusals above came from
    // the requests and not from lost data.
    EXPECT_EQ(fixture.fetch("1"), InvokeResponse(BytesSuccess { Bytes(4096, 1) }));
}

TEST(PendingChannelStore, DropsTheEntriesOfAReplacedOrDestroyedPage)
{
    Fixture fixture;
    fixture.store->pageCommitted("other");
    auto mainChannel = fixture.channel();
    Page otherPage;
    Channel otherChannel(5, *fixture.store->currentPage("other"), fixture.store, otherPage.sink());
    ASSERT_TRUE(mainChannel.sendBytes(Bytes(2048, 1)));
    ASSERT_TRUE(mainChannel.sendBytes(Bytes(2048, 2)));
    // The identifiers are counted across web views: "main" holds 1 and 2, and this entry is 3.
    ASSERT_TRUE(otherChannel.sendBytes(Bytes(3000, 3)));
    EXPECT_EQ(fixture.store->entryCount(), 3u);

    // A new page in "main": its earlier page's entries go, those of "other" stay.
    fixture.store->pageCommitted(kWebView);
    EXPECT_EQ(fixture.store->entryCount(), 1u);
    EXPECT_EQ(fixture.store->byteCount(), 3000u);
    EXPECT_EQ(fixture.fetch("1"), InvokeResponse(ErrorAnswer { "\"data not found\"" }));

    // The old page's channel is refused: its messages would reach the new page.
    auto const stale = mainChannel.sendBytes(Bytes(2048, 4));
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message, "the channel's page is gone");
    ASSERT_FALSE(mainChannel.send("small"));
    // These are the scripts of the first two sends. Neither the stored nor the inline message of
    // the old channel added one.
    EXPECT_EQ(fixture.page.scripts.size(), 2u);
    EXPECT_EQ(fixture.store->entryCount(), 1u);

    // A channel of the new page works, with identifiers that never repeat.
    auto fresh = fixture.channel();
    ASSERT_TRUE(fresh.sendBytes(Bytes(2048, 5)));
    // Identifier 4 follows the 3 handed out before the page changed, so the refused send used none
    // up. The index is back at 0 because this is a new channel.
    EXPECT_EQ(fixture.page.scripts.back(), fetchScript(7, 4, 0));

    fixture.store->webViewDestroyed("other");
    // What remains is the entry of the new page in "main".
    EXPECT_EQ(fixture.store->entryCount(), 1u);
    EXPECT_FALSE(fixture.store->currentPage("other"));
    EXPECT_FALSE(otherChannel.sendBytes(Bytes(3000, 6)));
    EXPECT_EQ(fixture.store->entryCount(), 1u);
}

TEST(PendingChannelStore, StaysWithinItsLimits)
{
    Fixture fixture({ .maxEntries = 3, .maxBytes = 10000 });
    auto channel = fixture.channel();
    ASSERT_TRUE(channel.sendBytes(Bytes(4000, 1)));
    ASSERT_TRUE(channel.sendBytes(Bytes(4000, 2)));
    // 8000 bytes are waiting, so 2001 more would make 10001 and go over the limit. The 2000 sent
    // next reach exactly 10000, which is allowed.
    auto const tooLarge = channel.sendBytes(Bytes(2001, 3));
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error().message, "too many channel messages are waiting to be fetched");
    ASSERT_TRUE(channel.sendBytes(Bytes(2000, 4)));
    EXPECT_EQ(fixture.store->byteCount(), 10000u);
    // Full by count as well; small messages still go inline.
    ASSERT_TRUE(channel.sendBytes(Bytes(10, 5)));
    // From 1024 bytes on a message has to be stored, and all three places are taken.
    EXPECT_FALSE(channel.sendBytes(Bytes(1024, 6)));
    EXPECT_EQ(fixture.store->entryCount(), 3u);
    // Only the messages that went out took an index.
    channel.close();
    // Four messages went out, of 4000, 4000, 2000 and 10 bytes, with indexes 0 to 3. The two
    // refused ones left no gap, so the end carries 4.
    EXPECT_EQ(fixture.page.scripts.back(), "window.__QUORVEL__.runCallback(7, { end: true, index: 4 })");

    // Fetching makes room again.
    EXPECT_EQ(fixture.fetch("1"), InvokeResponse(BytesSuccess { Bytes(4000, 1) }));
    auto next = fixture.channel(8);
    // The fetch left two entries and 6000 bytes, so 4000 more fit exactly within both limits.
    EXPECT_TRUE(next.sendBytes(Bytes(4000, 7)));
}

TEST(Channel, SendsFromManyThreadsTakeEachIndexOnce)
{
    Fixture fixture;
    auto channel = fixture.channel();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Half of each thread's messages are stored and half go inline, and odd threads
                // start with the other kind, so that the two ways mix.
                bool const large = (i + t) % 2 == 0;
                auto const sent = large ? channel.sendBytes(Bytes(1500, std::uint8_t(t))) : channel.send(i);
                ASSERT_TRUE(sent);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Closed after the threads are joined, so that no send can be refused and the end takes the
    // last index.
    channel.close();

    std::set<std::uint64_t> indexes;
    std::set<std::string> dataIds;
    for (auto const& script : fixture.page.scripts) {
        // Skips the seven characters of "index: ". The number is followed by a space, where the
        // conversion stops.
        auto const at = script.rfind("index: ") + 7;
        indexes.insert(std::stoull(script.substr(at)));
        // The searched text is 23 characters long, so the identifier starts there and runs to the
        // next quote. Inline messages have no such header and are passed over.
        if (auto header = script.find("'Quorvel-Channel-Id': '"); header != std::string::npos)
            dataIds.insert(script.substr(header + 23, script.find('\'', header + 23) - header - 23));
    }
    EXPECT_EQ(fixture.page.scripts.size(), std::size_t(kThreads * kPerThread + 1));
    // 401 different indexes with 400 as the largest mean that each number from 0 to 400 was used
    // exactly once, the end included.
    EXPECT_EQ(indexes.size(), std::size_t(kThreads * kPerThread + 1));
    EXPECT_EQ(*indexes.rbegin(), std::uint64_t(kThreads * kPerThread));
    // Four threads with 50 large messages each give 200 identifiers, none of them shared. Nothing
    // was fetched, so the store holds as many entries.
    EXPECT_EQ(dataIds.size(), std::size_t(kThreads * kPerThread / 2));
    EXPECT_EQ(fixture.store->entryCount(), dataIds.size());
    // Every message's script went out in the order of its index.
    for (std::size_t i = 0; i < fixture.page.scripts.size(); ++i)
        EXPECT_NE(fixture.page.scripts[i].find("index: " + std::to_string(i) + " })"), std::string::npos) << i;
}

TEST(ChannelPlugin, KeepsThePendingStoreInStepWithTheWebViewsPages)
{
    test::MainThreadQueue mainThread;
    shell::EventHub hub;
    shell::WindowRegistry registry;
    registry.add(std::make_unique<shell::Window>(kWebView, hub, nullptr));
    auto& window = *registry.findWindow(kWebView);
    auto native = std::make_unique<RecordingWindow>(window);
    // Taken before ownership moves to the window, so that the recorded scripts can still be read.
    // It is not used after the window is destroyed.
    auto& page = *native;
    window.adopt(std::move(native));
    NoScreen screen;
    shell::ShellHost host(mainThread.poster(), [] { return true; }, registry, hub, screen);

    auto store = std::make_shared<PendingChannelStore>();
    ChannelPlugin plugin(store);
    FakeSetup setup(host);
    // Puts the fetch command into the setup's table, where the fetch helper below finds it.
    plugin.setUp(setup);
    hub.deliver({ .windowLabel = kWebView, .data = WebViewCreated { kWebView } });
    auto const opener = plugin.opener();
    WebViewIdentity const identity { kWebView, kWebView };
    // A page load is told to both sides: the window's web view, through which scripts go out, and
    // the plugin, which moves the store on to the new page.
    auto const commit = [&](std::string const& url) {
        window.webView().pageLoadCommitted(url);
        plugin.onPageLoad(identity, PageLoadEvent::Started, url);
    };
    // Calls the registered command instead of the store, so the whole path is covered. The
    // resolver posts to the main thread, so the queue has to be run before there is an answer,
    // which also runs any scripts still waiting.
    auto const fetch = [&](ChannelDataId id) {
        test::Outcomes outcomes;
        Invocation call { .command = kChannelFetchCommandName, .body = nlohmann::json(nullptr),
            .headers = { { "Quorvel-Channel-Id", std::to_string(id) } }, .webView = identity,
            .resolver = InvokeResolver(mainThread.poster(), outcomes.delivery()) };
        EXPECT_TRUE(setup.table.handle(call));
        mainThread.run();
        EXPECT_EQ(outcomes.answers.size(), 1u);
        return outcomes.answers.at(0);
    };

    // Before its first page a web view has nothing to send to.
    auto const early = opener->open(1, kWebView);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().message, "the channel's page is gone");

    commit("quorvel://localhost/first");
    auto first = opener->open(4, kWebView);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->send("small"));
    ASSERT_TRUE(first->sendBytes(Bytes(2000, 1)));
    // Scripts reach the page only through the main thread.
    EXPECT_TRUE(page.scripts.empty());
    mainThread.run();
    // Both scripts arrive in the order they were sent, the inline one first, although the second
    // has its payload in the store.
    EXPECT_EQ(page.scripts, std::vector<std::string>({ "window.__QUORVEL__.runCallback(4, { message: \"small\", index: 0 })", fetchScript(4, 1, 1) }));
    EXPECT_EQ(fetch(1), InvokeResponse(BytesSuccess { Bytes(2000, 1) }));

    // Sent, but the page is replaced before the scripts run: the new page gets none of them, and
    // the stored message is gone with the page it was meant for.
    ASSERT_TRUE(first->sendBytes(Bytes(3000, 2)));
    ASSERT_TRUE(first->send("late"));
    EXPECT_EQ(store->entryCount(), 1u);
    // Committed while the two scripts are still queued, which is the order this part is about.
    commit("http://127.0.0.1/second");
    EXPECT_EQ(store->entryCount(), 0u);
    mainThread.run();
    // The queue has been run, so the two late scripts had their turn and were dropped. The count
    // is still that of the first page.
    EXPECT_EQ(page.scripts.size(), 2u);
    EXPECT_EQ(fetch(2), InvokeResponse(ErrorAnswer { "\"data not found\"" }));
    // The old channel stays refused although the web view has a page again, because it belongs to
    // the earlier one.
    EXPECT_FALSE(first->sendBytes(Bytes(3000, 3)));

    // The window goes: the entries of its web view go with it, and nothing more is kept for it.
    auto second = opener->open(5, kWebView);
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->sendBytes(Bytes(4000, 4)));
    EXPECT_EQ(store->entryCount(), 1u);
    // No new page is committed here, so the clean-up has to come from the window's end itself.
    window.destroy();
    EXPECT_EQ(store->entryCount(), 0u);
    EXPECT_FALSE(store->currentPage(kWebView));
    EXPECT_FALSE(second->sendBytes(Bytes(4000, 5)));
    host.stop();
}

}
