/*
 * Follows a page's invocation from the transport to its answer. PageBridge takes it in as a scheme
 * request or a posted message and turns away what has no valid key, is too large or exceeds the
 * in-flight limits. Dispatcher compares the key, checks plugin commands against the access table
 * and hands what passes to a CommandHandler, which answers through an InvokeResolver. Answers
 * normally wait in the main thread's queue, so a test has to run that queue before it looks at the
 * outcomes or scripts. The tests go from the dispatcher and the resolver through origin classing
 * to the whole bridge.
 */
#include "bridge/ipc/dispatcher.h"
#include "bridge/ipc/page_bridge.h"
#include "core/reserved_names.h"
#include "tests/unit/main_thread_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace quorvel::bridge {

namespace {

using MainThread = quorvel::test::MainThreadQueue;
using quorvel::test::Outcomes;

// Plays the application: "known" answers at once, "later" keeps its resolver, and anything else
// returns false, which the dispatcher turns into a "not found" error.
class RecordingHandler final : public CommandHandler {
public:
    bool handle(Invocation& invocation) override
    {
        // Recorded before any decision, so an empty list proves that nothing reached the handler,
        // not merely that nothing was accepted.
        commands.push_back(invocation.command);
        if (invocation.command == "later") {
            // The stored copy keeps the invocation open after handle returns. When the last copy
            // goes unanswered, the page gets the fixed rejection.
            held.push_back(invocation.resolver);
            return true;
        }
        if (invocation.command != "known")
            return false;
        invocation.resolver.resolve(nlohmann::json { { "from", "app" } });
        return true;
    }

    std::vector<std::string> commands;
    // The resolvers of "later", which answers only when a test lets it.
    std::vector<InvokeResolver> held;
};

class ChannelCommands final : public CommandHandler {
public:
    bool handle(Invocation& invocation) override
    {
        seen.push_back(invocation.command);
        if (invocation.command != "fetch")
            return false;
        invocation.resolver.resolveBytes({ 9 });
        return true;
    }

    std::vector<std::string> seen;
};

// The dispatcher is built from key, access, channel and handler, so they are declared before it;
// members are initialised in order of declaration. answers refers into outcomes and follows it for
// the same reason.
struct Harness {
    MainThread mainThread;
    InvokeKey key = *InvokeKey::generate();
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    std::shared_ptr<ChannelCommands> channel = std::make_shared<ChannelCommands>();
    // The table is whatever create() yields, so the grants expected in the tests below depend on
    // its contents, not on anything set up here.
    std::shared_ptr<AccessAuthority const> access = *AccessAuthority::create();
    Dispatcher dispatcher;
    Outcomes outcomes;
    std::vector<InvokeResponse>& answers = outcomes.answers;

    explicit Harness(std::vector<PluginCommands> plugins = {}, bool withChannelPlugin = false)
        : dispatcher(key, OriginClassifier(*Url::parse("quorvel://localhost/")), access, withChannel(std::move(plugins), withChannelPlugin ? channel : nullptr), handler)
    {
    }

    // Static because it runs in the initialiser list, before the object is complete. A null
    // channel leaves the list as it came.
    static std::vector<PluginCommands> withChannel(std::vector<PluginCommands> list, std::shared_ptr<CommandHandler> channel)
    {
        if (channel)
            list.push_back({ kChannelPluginName, std::move(channel) });
        return list;
    }

    // Sends one invocation and runs the queue, so its answer is in answers on return. The default
    // page is a remote one, the label serves as both halves of the identity, and pageUrl has to
    // parse because the result is dereferenced at once.
    void dispatch(std::string command, std::string invokeKey, char const* pageUrl = "https://chat.example.org/", char const* windowLabel = "main")
    {
        InvokeRequest request {
            .command = std::move(command),
            .callback = 1,
            .error = 2,
            .url = *Url::parse(pageUrl),
            .body = nlohmann::json::object(),
            .headers = {},
            .invokeKey = std::move(invokeKey),
        };
        dispatcher.dispatch(std::move(request), { windowLabel, windowLabel }, InvokeResolver(mainThread.poster(), outcomes.delivery()));
        mainThread.run();
    }
};

}

// The key is right in each row, so the answers show routing alone. Both refused plugin commands
// read "not allowed" although neither plugin is registered, because the access check comes before
// the lookup. Answers are JSON text, hence the quotes inside the strings.
TEST(Dispatcher, RoutesAndRefusesWithTheFixedTexts)
{
    struct Case {
        std::string command;
        InvokeResponse answer;
    };
    Case const cases[] = {
        { "known", JsonSuccess { "{\"from\":\"app\"}" } },
        { "unknown", ErrorAnswer { "\"Command unknown not found\"" } },
        { "plugin:opener|open_url", ErrorAnswer { "\"Command plugin:opener|open_url not allowed by ACL\"" } },
        { "plugin:nothing|at_all", ErrorAnswer { "\"Command plugin:nothing|at_all not allowed by ACL\"" } },
        // The channel fetch command is never checked, so the missing plugin is what the page hears.
        { kChannelFetchCommand, ErrorAnswer { "\"plugin __channel__ not found\"" } },
    };
    for (auto const& [command, answer] : cases) {
        Harness harness;
        harness.dispatch(command, harness.key.text());
        ASSERT_EQ(harness.answers.size(), 1u) << command;
        EXPECT_EQ(harness.answers[0], answer) << command;
    }
}

// The plugin sees only "fetch": the prefix and plugin name are taken off, and a second bar with
// what follows it is cut, so both calls arrive alike.
TEST(Dispatcher, GivesPluginsTheBareCommandName)
{
    Harness harness({}, true);
    harness.dispatch(kChannelFetchCommand, harness.key.text());
    harness.dispatch(std::string(kChannelFetchCommand) + "|ignored", harness.key.text());
    EXPECT_EQ(harness.channel->seen, std::vector<std::string>({ "fetch", "fetch" }));
    EXPECT_EQ(harness.answers, std::vector<InvokeResponse>({ BytesSuccess { { 9 } }, BytesSuccess { { 9 } } }));
}

// Records what reaches it; answers every command with the number of grants it carries.
class GrantRecordingCommands final : public CommandHandler {
public:
    bool handle(Invocation& invocation) override
    {
        seen.push_back(invocation.command);
        EXPECT_TRUE(invocation.access);
        invocation.resolver.resolve(nlohmann::json(invocation.grants.size()));
        return true;
    }

    std::vector<std::string> seen;
};

TEST(Dispatcher, ChecksPluginCommandsAgainstTheResolvedTableBeforeLookingUpThePlugin)
{
    auto app = std::make_shared<GrantRecordingCommands>();
    auto window = std::make_shared<GrantRecordingCommands>();
    Harness harness({ { "app", app }, { "window", window } });
    auto const acl = [](std::string const& command) { return InvokeResponse(ErrorAnswer { "\"Command " + command + " not allowed by ACL\"" }); };
    struct Case {
        char const* command;
        char const* pageUrl;
        char const* window;
        InvokeResponse answer;
    } const cases[] = {
        { "plugin:app|version", "quorvel://localhost/index.html", "main", JsonSuccess { "1" } },
        { "plugin:window|inner_size", "quorvel://localhost/", "main", JsonSuccess { "1" } },
        { "plugin:app|version", "https://chat.example.org/", "main", acl("plugin:app|version") },
        { "plugin:app|version", "quorvel://localhost/index.html", "other", acl("plugin:app|version") },
        { "plugin:window|set_title", "quorvel://localhost/", "main", acl("plugin:window|set_title") },
        { "plugin:opener|open_path", "quorvel://localhost/", "main", acl("plugin:opener|open_path") },
        { "plugin:Window|inner_size", "quorvel://localhost/", "main", acl("plugin:Window|inner_size") },
        // Granted, but no such plugin is registered here: the lookup comes after the check.
        { "plugin:event|listen", "quorvel://localhost/", "main", ErrorAnswer { "\"plugin event not found\"" } },
        { "plugin:nothing|here", "quorvel://localhost/", "main", acl("plugin:nothing|here") },
        // Application commands are not checked, whatever the page.
        { "known", "https://chat.example.org/", "other", JsonSuccess { "{\"from\":\"app\"}" } },
    };
    for (auto const& c : cases) {
        // The harness is shared by all rows, so old answers are cleared here, while the seen lists
        // keep growing. That is why each ends with a single name: the refused rows added nothing.
        harness.answers.clear();
        harness.dispatch(c.command, harness.key.text(), c.pageUrl, c.window);
        ASSERT_EQ(harness.answers.size(), 1u) << c.command;
        EXPECT_EQ(harness.answers[0], c.answer) << c.command << " from " << c.pageUrl << " in " << c.window;
    }
    EXPECT_EQ(app->seen, std::vector<std::string>({ "version" }));
    EXPECT_EQ(window->seen, std::vector<std::string>({ "inner_size" }));
}

// The same command, page and window earn an answer in the test before, so the null table alone is
// what refuses them here.
TEST(Dispatcher, WithoutATableEveryCheckedCommandIsRefused)
{
    MainThread mainThread;
    auto app = std::make_shared<GrantRecordingCommands>();
    InvokeKey key = *InvokeKey::generate();
    Dispatcher dispatcher(key, OriginClassifier(*Url::parse("quorvel://localhost/")), nullptr, { { "app", app } }, {});
    Outcomes outcomes;
    InvokeRequest request {
        .command = "plugin:app|version",
        .callback = 1,
        .error = 2,
        .url = *Url::parse("quorvel://localhost/"),
        .body = nlohmann::json::object(),
        .headers = {},
        .invokeKey = key.text(),
    };
    dispatcher.dispatch(std::move(request), { "main", "main" }, InvokeResolver(mainThread.poster(), outcomes.delivery()));
    mainThread.run();
    EXPECT_EQ(outcomes.answers, std::vector<InvokeResponse>({ ErrorAnswer { "\"Command plugin:app|version not allowed by ACL\"" } }));
    EXPECT_TRUE(app->seen.empty());
}

// A wrong key gives the page no error text to read; only the log tells what was sent. The newline
// in the sent text must come out escaped, so that the report stays on one line.
TEST(Dispatcher, RunsNothingAndAnswersNothingForAWrongKey)
{
    Harness harness;
    ::testing::internal::CaptureStderr();
    harness.dispatch("known", "not the key\nforged line");
    std::string const stderrText = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(harness.answers.empty());
    // Withheld, not dropped: the transport is still told, once, so it can release the request.
    EXPECT_EQ(harness.outcomes.withheld, 1);
    EXPECT_TRUE(harness.handler->commands.empty());
    EXPECT_EQ(stderrText, "quorvel: invoke key mismatch, the page sent \"not the key\\nforged line\"\n");
    // The report quotes what the page sent and must not give away the expected key.
    EXPECT_EQ(stderrText.find(harness.key.text()), std::string::npos);
}

// Copies share one state: the first answer, from whichever copy, settles it, and the later reject,
// resolveBytes and withhold are ignored.
TEST(InvokeResolver, AnswersOnceThroughTheMainThreadFromAnyThread)
{
    MainThread mainThread;
    Outcomes outcomes;
    InvokeResolver resolver(mainThread.poster(), outcomes.delivery());
    auto copy = resolver;
    // Joining at once fixes the order, so "first" is certain to be the first answer. The lambda is
    // mutable because a captured copy is otherwise const.
    std::thread([copy]() mutable { copy.resolve("first"); }).join();
    resolver.reject("second");
    resolver.resolveBytes({ 1 });
    resolver.withhold();
    EXPECT_TRUE(outcomes.answers.empty());
    mainThread.run();
    EXPECT_EQ(outcomes.answers, std::vector<InvokeResponse>({ JsonSuccess { "\"first\"" } }));
    EXPECT_EQ(outcomes.withheld, 0);
    EXPECT_TRUE(resolver.answered());
}

TEST(InvokeResolver, AnAnswerOnTheMainThreadIsDeliveredAtOnceUnlessPostedWorkWaits)
{
    // Nothing waiting: delivered before resolve() returns.
    {
        MainThread mainThread;
        Outcomes outcomes;
        // This poster lets an answer given on the main thread skip the queue, provided the queue
        // is empty.
        InvokeResolver resolver(mainThread.posterRunningNow(), outcomes.delivery());
        resolver.resolve("now");
        EXPECT_EQ(outcomes.answers, std::vector<InvokeResponse>({ JsonSuccess { "\"now\"" } }));
        EXPECT_EQ(mainThread.pending(), 0u);
    }
    // Work posted before the answer (an event's delivery, say) still reaches the page first.
    {
        MainThread mainThread;
        Outcomes outcomes;
        auto const poster = mainThread.posterRunningNow();
        InvokeResolver resolver(poster, outcomes.delivery());
        std::vector<std::string> order;
        poster.post([&] { order.push_back("posted first"); });
        resolver.resolve("later");
        EXPECT_TRUE(outcomes.answers.empty());
        // Queued after the answer, this notes how many answers are in by then. "answered 1" shows
        // that the answer kept its place between the two posts.
        poster.post([&] { order.push_back("answered " + std::to_string(outcomes.answers.size())); });
        mainThread.run();
        EXPECT_EQ(order, std::vector<std::string>({ "posted first", "answered 1" }));
    }
    // From another thread, and an unanswered resolver's rejection: always through the queue.
    {
        MainThread mainThread;
        Outcomes outcomes;
        InvokeResolver resolver(mainThread.posterRunningNow(), outcomes.delivery());
        std::thread([copy = resolver]() mutable { copy.reject("elsewhere"); }).join();
        // A temporary that dies at the end of its statement without an answer. Its rejection waits
        // in the queue although this is the main thread, making two pending items; resolver shares
        // the state its copy settled and adds none.
        InvokeResolver(mainThread.posterRunningNow(), outcomes.delivery());
        EXPECT_TRUE(outcomes.answers.empty());
        EXPECT_EQ(mainThread.pending(), 2u);
        mainThread.run();
        EXPECT_EQ(outcomes.answers, std::vector<InvokeResponse>({ ErrorAnswer { "\"elsewhere\"" }, ErrorAnswer { "\"the command ended without an answer\"" } }));
    }
}

// Only the loss of the last copy counts as giving no answer, so three copies still bring a single
// rejection, and a resolver already answered, settled or withheld brings no rejection at all.
TEST(InvokeResolver, ADroppedResolverRejectsOnceWithTheFixedText)
{
    InvokeResponse const unanswered = ErrorAnswer { "\"the command ended without an answer\"" };
    struct Case {
        char const* name;
        std::function<void(InvokeResolver)> drop;
        std::vector<InvokeResponse> answers;
    } const cases[] = {
        { "dropped at once", [](InvokeResolver) {}, { unanswered } },
        { "dropped on another thread", [](InvokeResolver resolver) { std::thread([resolver = std::move(resolver)] {}).join(); }, { unanswered } },
        { "copies kept and dropped", [](InvokeResolver resolver) { auto a = resolver; auto b = a; }, { unanswered } },
        { "answered, then dropped", [](InvokeResolver resolver) { resolver.resolve(1); }, { JsonSuccess { "1" } } },
        { "settled with an error", [](InvokeResolver resolver) { resolver.settle(fail("bad")); }, { ErrorAnswer { "\"bad\"" } } },
        { "withheld, then dropped", [](InvokeResolver resolver) { resolver.withhold(); }, {} },
    };
    for (auto const& c : cases) {
        MainThread mainThread;
        Outcomes outcomes;
        c.drop(InvokeResolver(mainThread.poster(), outcomes.delivery()));
        mainThread.run();
        EXPECT_EQ(outcomes.answers, c.answers) << c.name;
        // The one row without answers is the withheld one; there the delivery must hear of it
        // exactly once, and in the others not at all.
        EXPECT_EQ(outcomes.withheld, c.answers.empty() ? 1 : 0) << c.name;
    }
}

// Once the poster is closed, neither an answer nor a drop leaves anything behind: no queued work,
// no delivery, no withheld notice.
TEST(InvokeResolver, AnAnswerAfterPostingClosedRunsNothing)
{
    MainThread mainThread;
    Outcomes outcomes;
    auto const poster = mainThread.poster();
    InvokeResolver resolver(poster, outcomes.delivery());
    poster.close();
    std::thread([resolver]() mutable { resolver.resolve("late"); }).join();
    { auto dropped = std::move(resolver); }
    mainThread.run();
    EXPECT_EQ(mainThread.pending(), 0u);
    EXPECT_TRUE(outcomes.answers.empty());
    EXPECT_EQ(outcomes.withheld, 0);
}

TEST(OriginClassifier, ClassesPageAddressesByTheirSchemeHostAndPortOnly)
{
    OriginClassifier const classifier(*Url::parse("quorvel://localhost/"), { "plugin-scheme" });
    OriginClassifier const served(*Url::parse("http://127.0.0.1:1420/"));
    enum class Class { Local, Remote, RemoteWithoutAddress };
    struct Case {
        OriginClassifier const& classifier;
        std::string address;
        Class expected;
    } const cases[] = {
        { classifier, "quorvel://localhost/index.html", Class::Local },
        { classifier, "QUORVEL://LOCALHOST/", Class::Local },
        { classifier, "quorvel://elsewhere/index.html", Class::Remote },
        { classifier, "quorvel://localhost:8080/", Class::Local },
        { classifier, "plugin-scheme://anything/", Class::Local },
        { classifier, "https://chat.example.org/", Class::Remote },
        { classifier, "http://localhost/", Class::Remote },
        // Browsers keep a "%" that starts no escape; only scheme, host and port decide.
        { classifier, "quorvel://localhost/index.html?q=100%", Class::Local },
        { classifier, "quorvel://localhost/#frag%", Class::Local },
        { classifier, "quorvel://localhost/rooms%zz/%", Class::Local },
        { classifier, "https://chat.example.org/search?q=100%", Class::Remote },
        { classifier, "https://chat.example.org/#%", Class::Remote },
        { served, "http://127.0.0.1:1420/deep/page", Class::Local },
        { served, "http://127.0.0.1:1420/?q=%%%", Class::Local },
        { served, "http://127.0.0.1:1421/", Class::Remote },
        // What cannot be read as a URL is never local, but it is classed.
        { classifier, "", Class::RemoteWithoutAddress },
        { classifier, "not an address", Class::RemoteWithoutAddress },
        { classifier, "quorvel://localhost:99999/", Class::RemoteWithoutAddress },
        { served, "http://127.0.0.1:1420/a b", Class::RemoteWithoutAddress },
    };
    for (auto const& c : cases) {
        std::optional<Url> address;
        if (auto parsed = Url::parse(c.address))
            address = *parsed;
        auto const origin = c.classifier.classify(address);
        switch (c.expected) {
        case Class::Local:
            EXPECT_EQ(origin, Origin(LocalOrigin {})) << c.address;
            break;
        case Class::Remote:
            // Guards the row itself: were the address not parsed, the comparison would quietly
            // test the other remote class.
            ASSERT_TRUE(address) << c.address;
            EXPECT_EQ(origin, Origin(RemoteOrigin { address })) << c.address;
            break;
        case Class::RemoteWithoutAddress:
            EXPECT_FALSE(address) << c.address;
            EXPECT_EQ(origin, Origin(RemoteOrigin {})) << c.address;
            break;
        }
    }
}

// The rows fix the order of the checks. A PUT without a web view gets 405, so the method comes
// first; a POST without one gets the web view error though its key is missing too; only then is
// the missing key reported.
TEST(PageBridge, AnswersTheSchemesHttpCases)
{
    MainThread mainThread;
    PageBridge bridge(Dispatcher(*InvokeKey::generate(), OriginClassifier(*Url::parse("quorvel://localhost/")), nullptr, {}, {}), mainThread.poster());
    struct Case {
        std::string method;
        bool webViewAlive;
        int status;
        std::string body;
    };
    Case const cases[] = {
        { "OPTIONS", true, 200, "" },
        { "GET", true, 405, "only POST and OPTIONS are allowed" },
        { "PUT", false, 405, "only POST and OPTIONS are allowed" },
        { "POST", false, 500, "failed to acquire webview reference" },
        { "POST", true, 500, "missing Quorvel-Invoke-Key header" },
    };
    for (auto const& [method, alive, status, body] : cases) {
        std::optional<SchemeResponse> answer;
        std::optional<WebViewIdentity> webView;
        if (alive)
            webView = WebViewIdentity { "main", "main" };
        // The queue is never run here: these answers must come before handleSchemeRequest returns.
        bridge.handleSchemeRequest(webView, { method, "ipc://localhost/greet", {}, {} }, [&](SchemeResponse response) { answer = std::move(response); });
        ASSERT_TRUE(answer) << method;
        EXPECT_EQ(answer->status, status) << method;
        EXPECT_EQ(std::string(answer->body.begin(), answer->body.end()), body) << method;
        // Errors carry these headers too, since a page of another origin could not read the text
        // without them.
        EXPECT_EQ(findHeader(*answer, "Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(findHeader(*answer, "Access-Control-Expose-Headers"), kResponseStatusHeader);
        if (method == "OPTIONS")
            EXPECT_EQ(findHeader(*answer, "access-control-allow-headers"), "*");
        else
            EXPECT_EQ(findHeader(*answer, "content-type"), "text/plain");
    }
}

// Both transports are tried with a wrong key and otherwise complete fields. The scheme request
// must still be finished, and only once, while the posted message is met with silence.
TEST(PageBridge, AWrongKeyFinishesTheRequestWithNothingThePageCanRead)
{
    MainThread mainThread;
    PageBridge bridge(Dispatcher(*InvokeKey::generate(), OriginClassifier(*Url::parse("quorvel://localhost/")), nullptr, {}, {}), mainThread.poster());
    HeaderList const headers {
        { "Content-Type", "application/json" }, { kCallbackIdHeader, "1" }, { kErrorIdHeader, "2" },
        { kInvokeKeyHeader, "guessed" }, { "Origin", "https://chat.example.org" },
    };
    int responses = 0;
    std::optional<SchemeResponse> answer;
    ::testing::internal::CaptureStderr();
    bridge.handleSchemeRequest(WebViewIdentity { "main", "main" }, { "POST", "ipc://localhost/greet", headers, {} }, [&](SchemeResponse response) {
        ++responses;
        answer = std::move(response);
    });
    mainThread.run();
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(responses, 1);
    EXPECT_EQ(answer->status, withheldAnswer().status);
    EXPECT_TRUE(answer->body.empty());
    // Without this header a browser keeps the response from a page of another origin, so that page
    // learns neither the status nor a text.
    EXPECT_FALSE(findHeader(*answer, "access-control-allow-origin"));
    EXPECT_FALSE(findHeader(*answer, kResponseStatusHeader));

    std::vector<std::string> evaluated;
    ::testing::internal::CaptureStderr();
    // The message comes from the application's own address and still gets no script, so a local
    // page is no exception to the key.
    bridge.handleMessage({ "main", "main" }, "quorvel://localhost/",
        R"({"cmd":"greet","callback":1,"error":2,"payload":{},"__QUORVEL_INVOKE_KEY__":"guessed"})",
        [&](std::string script) { evaluated.push_back(std::move(script)); });
    mainThread.run();
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(evaluated.empty());
}

// A command's failure is still HTTP 200; the status header tells error from ok. The two-byte body
// is given with its length because the zero byte would otherwise end the string.
TEST(PageBridge, SchemeAnswersCarryTypeAndStatusHeader)
{
    struct Case {
        InvokeResponse answer;
        std::string type;
        std::string status;
        std::string body;
    };
    Case const cases[] = {
        { JsonSuccess { "\"hi\"" }, "application/json", "ok", "\"hi\"" },
        { BytesSuccess { { 'a', 0 } }, "application/octet-stream", "ok", std::string("a\0", 2) },
        { ErrorAnswer { "\"no\"" }, "application/json", "error", "\"no\"" },
    };
    for (auto const& [answer, type, status, body] : cases) {
        auto const response = schemeAnswer(answer);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(findHeader(response, "content-type"), type);
        EXPECT_EQ(findHeader(response, kResponseStatusHeader), status);
        EXPECT_EQ(findHeader(response, "access-control-allow-origin"), "*");
        EXPECT_EQ(std::string(response.body.begin(), response.body.end()), body);
    }
}

namespace {

// A page bridge over the recording handler, with what it answered and what it evaluated.
struct BridgeHarness {
    MainThread mainThread;
    InvokeKey key = *InvokeKey::generate();
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    // Built from key, handler and mainThread, which is why they come first. With no table and no
    // plugins, a command such as plugin:opener|open_url is refused, while application commands go
    // to handler.
    PageBridge bridge { Dispatcher(key, OriginClassifier(*Url::parse("quorvel://localhost/")), nullptr, {}, handler), mainThread.poster() };
    std::vector<std::string> scripts;

    // The key parameter hides the member of that name, so a test has to pass harness.key.text() or
    // a guess explicitly. The Origin is remote, which application commands do not mind.
    SchemeRequest schemeRequest(std::string const& key, std::string const& body, std::string const& type = "application/json")
    {
        return { "POST", "ipc://localhost/known",
            { { "Content-Type", type }, { kInvokeKeyHeader, key }, { "Origin", "https://chat.example.org" },
                { kCallbackIdHeader, "1" }, { kErrorIdHeader, "2" } },
            Bytes(body.begin(), body.end()) };
    }

    // The answer, or nothing when the responder was never called.
    std::optional<SchemeResponse> send(SchemeRequest request)
    {
        std::optional<SchemeResponse> answer;
        // The responder writes to a local, so send suits only requests that are answered by the
        // time the queue has run; a held one needs a responder that outlives the call.
        bridge.handleSchemeRequest(WebViewIdentity { "main", "main" }, std::move(request), [&](SchemeResponse response) { answer = std::move(response); });
        mainThread.run();
        return answer;
    }

    void post(std::string const& message, std::string const& pageUrl = "https://chat.example.org/")
    {
        bridge.handleMessage({ "main", "main" }, pageUrl, message, [this](std::string script) { scripts.push_back(std::move(script)); });
        mainThread.run();
    }

    // dump() writes members sorted by name, and the underscore sorts before small letters, so the
    // key member comes first in the text.
    std::string message(std::string const& key)
    {
        return nlohmann::json { { "cmd", "known" }, { "callback", 1 }, { "error", 2 }, { "payload", nlohmann::json::object() },
            { kInvokeKeyMember, key } }.dump();
    }
};

// A body longer than any limit, as the backend reports one it stopped reading.
RequestBody overTheLimit()
{
    return RequestBody(RequestBody::Reader([](std::size_t) -> std::optional<Bytes> { return std::nullopt; }));
}

// A body whose reading fails the test: for requests that must be answered from their headers.
RequestBody mustNotBeRead()
{
    return RequestBody(RequestBody::Reader([](std::size_t) -> std::optional<Bytes> {
        ADD_FAILURE() << "the body was read";
        return Bytes {};
    }));
}

std::string text(SchemeResponse const& response)
{
    return std::string(response.body.begin(), response.body.end());
}

}

// Each of these bodies would show itself if it were read, by an error of its own or by failing the
// test, so the same bare 403 for all shows that the key decides first. The guess leaves one line
// in the log and no trace in the handler.
TEST(PageBridge, FinishesAnUnkeyedSchemeRequestBeforeLookingAtItsBody)
{
    BridgeHarness harness;
    struct Case {
        char const* what;
        SchemeRequest request;
    } const cases[] = {
        { "number out of range", harness.schemeRequest("guess", "1e400") },
        { "malformed", harness.schemeRequest("guess", "{") },
        { "too deep", harness.schemeRequest("guess", std::string(1000, '[')) },
        { "over the limit", { .method = "POST", .uri = "ipc://localhost/known", .headers = harness.schemeRequest("guess", "").headers, .body = overTheLimit() } },
        { "never read", { .method = "POST", .uri = "ipc://localhost/known", .headers = harness.schemeRequest("guess", "").headers, .body = mustNotBeRead() } },
    };
    for (auto const& c : cases) {
        testing::internal::CaptureStderr();
        auto const answer = harness.send(c.request);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, 403) << c.what;
        EXPECT_TRUE(sentHeaders(*answer).empty()) << c.what;
        EXPECT_TRUE(answer->body.empty()) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "quorvel: invoke key mismatch, the page sent \"guess\"\n") << c.what;
    }
    EXPECT_TRUE(harness.handler->commands.empty());

    // What the headers alone decide is answered before the key is compared, as before.
    auto const charset = harness.send(harness.schemeRequest("guess", "{}", "application/json; charset=utf-8"));
    ASSERT_TRUE(charset);
    EXPECT_EQ(charset->status, 500);
    EXPECT_EQ(text(*charset), "content type application/json; charset=utf-8 is not implemented");
}

// The keys are right, so the bodies are now read and their errors named. The extra byte in the
// second row is a space that JSON would allow, so only the size can refuse it. In "[1e999]" the
// bracket is column 1 and the number fills columns 2 to 6, hence column 6 in the message.
TEST(PageBridge, RefusesKeyedSchemeBodiesOverTheLimitOrOutOfRange)
{
    BridgeHarness harness;
    std::string const limitText = "the request body is larger than the limit of 1048576 bytes";
    // {"a":"…"} is 8 bytes more than the text it holds.
    std::string const fits = "{\"a\":\"" + std::string(kMaxInvocationSize - 8, 'x') + "\"}";
    // Six bytes open the object and two close it, so 1048568 letters make exactly 1048576 bytes.
    ASSERT_EQ(fits.size(), kMaxInvocationSize);
    struct Case {
        char const* what;
        SchemeRequest request;
        int status;
        std::string body;
    } const cases[] = {
        { "fits exactly", harness.schemeRequest(harness.key.text(), fits), 200, "{\"from\":\"app\"}" },
        { "one byte more", harness.schemeRequest(harness.key.text(), fits + " "), 500, limitText },
        { "bytes one byte more", harness.schemeRequest(harness.key.text(), std::string(kMaxInvocationSize + 1, 'x'), "application/octet-stream"), 500, limitText },
        { "not read", { .method = "POST", .uri = "ipc://localhost/known", .headers = harness.schemeRequest(harness.key.text(), "").headers, .body = overTheLimit() }, 500, limitText },
        { "number out of range", harness.schemeRequest(harness.key.text(), "[1e999]"), 500, "number overflow parsing '1e999' at line 1 column 6" },
    };
    for (auto const& c : cases) {
        auto const answer = harness.send(c.request);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what;
        EXPECT_EQ(text(*answer), c.body) << c.what;
    }
    EXPECT_EQ(harness.handler->commands, std::vector<std::string>({ "known" }));
}

TEST(PageBridge, RefusesFallbackMessagesOverTheLimitOnTheConsole)
{
    BridgeHarness harness;
    // Pads after the opening brace, where JSON allows spaces, so only the size changes. The size
    // asked for must not be below the message's own, or the unsigned subtraction wraps round.
    auto const padded = [&](std::size_t size) {
        auto message = harness.message(harness.key.text());
        return message.insert(1, std::string(size - message.size(), ' '));
    };
    harness.post(padded(kMaxInvocationSize));
    harness.post(padded(kMaxInvocationSize + 1));
    // Column 58 in the expected error depends on the key's length: 27 characters before the key,
    // 20 of key, 6 from its closing quote to the colon and 5 for 1e400.
    harness.post("{\"__QUORVEL_INVOKE_KEY__\":\"" + harness.key.text() + "\",\"x\":1e400}");
    EXPECT_EQ(harness.scripts, std::vector<std::string>({
                                   "window.__QUORVEL__.runCallback(1, {\"from\":\"app\"})",
                                   "console.error(\"the message is larger than the limit of 1048576 bytes\")",
                                   "console.error(\"number overflow parsing '1e400' at line 1 column 58\")",
                               }));
}

// An application command is not checked against its origin, so an address that does not parse,
// such as the empty one or port 99999, must not keep the answer back.
TEST(PageBridge, AnswersFallbackMessagesFromAnyPageAddress)
{
    for (std::string const address : { "https://chat.example.org/?q=100%", "https://chat.example.org/#frag%", "", "http://h:99999/" }) {
        BridgeHarness harness;
        harness.post(harness.message(harness.key.text()), address);
        EXPECT_EQ(harness.scripts, std::vector<std::string>({ "window.__QUORVEL__.runCallback(1, {\"from\":\"app\"})" })) << address;
    }
}

// A posted message that fails the test if it is ever converted whole.
class UnconvertedText final : public PostedText {
public:
    explicit UnconvertedText(std::string text)
        : m_text(std::move(text))
        , m_view(m_text)
    {
    }
    std::size_t length() const override { return m_view.length(); }
    std::optional<std::size_t> find(std::string_view needle) const override { return m_view.find(needle); }
    std::string slice(std::size_t start, std::size_t count) const override
    {
        // Counts only characters that exist: from a text of 8, start 5 and count 65 add 3. The
        // inner min keeps a start past the end from wrapping the subtraction and adds 0 instead.
        sliced += std::min(count, m_text.size() - std::min(start, m_text.size()));
        return m_view.slice(start, count);
    }
    std::string whole() const override
    {
        ADD_FAILURE() << "the message was converted whole";
        return m_text;
    }

    mutable std::size_t sliced = 0;

private:
    std::string m_text;
    Utf8PostedText m_view;
};

TEST(PageBridge, RefusesAFallbackMessageWithoutTheKeyBeforeConvertingIt)
{
    BridgeHarness harness;
    // The member is recognised only in this exact form with its value's quote right behind the
    // colon. A space there reads as no key, and inside a string the escaping puts a backslash
    // before the name's closing quote, so the form does not match.
    std::string const member = std::string("\"") + kInvokeKeyMember + "\":";
    std::string const huge(4 * kMaxInvocationSize, '0');
    struct Case {
        char const* what;
        std::string message;
        std::string reported;
    } const cases[] = {
        { "no key, over the limit", "{\"cmd\":\"known\",\"payload\":[" + huge + "]}", "\"\"" },
        { "no key, malformed", "{\"cmd\": 5", "\"\"" },
        { "not JSON at all", "1e400", "\"\"" },
        { "wrong key", harness.message("guessed"), "\"guessed\"" },
        { "wrong key, over the limit", "{" + member + "\"guessed\",\"payload\":\"" + huge + "\"}", "\"guessed\"" },
        // The key's text as a frame could find it elsewhere in a message (escaped in a string)
        // is no member of the message.
        { "key quoted inside a string", "{\"cmd\":\"known\",\"payload\":\"\\\"" + std::string(kInvokeKeyMember) + "\\\":\\\"" + harness.key.text() + "\"}", "\"\"" },
        { "key with a space before its value", "{" + member + " \"" + harness.key.text() + "\"}", "\"\"" },
        { "key value longer than a key", "{" + member + "\"" + harness.key.text() + std::string(200, 'k') + "\"}",
            "\"" + harness.key.text() + std::string(44, 'k') + "\u2026\"" },
    };
    for (auto const& c : cases) {
        UnconvertedText const message(c.message);
        testing::internal::CaptureStderr();
        harness.bridge.handleMessage({ "main", "main" }, "https://chat.example.org/", message,
            [&](std::string script) { harness.scripts.push_back(std::move(script)); });
        harness.mainThread.run();
        // A long value is reported as its first 64 characters and an ellipsis: the 20 of the key
        // and 44 of the 200 added.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "quorvel: invoke key mismatch, the page sent " + c.reported + "\n") << c.what;
        // Leaves one character beyond the 64 reported, enough to see that a value goes on.
        EXPECT_LE(message.sliced, 65u) << c.what;
    }
    EXPECT_TRUE(harness.scripts.empty());
    EXPECT_TRUE(harness.handler->commands.empty());
}

TEST(PageBridge, FindsTheKeyWhereverTheMessageHoldsIt)
{
    // The bridge's own script sends the key first; a message built another way by a page that
    // holds the key is read the same.
    BridgeHarness harness;
    std::string const key = harness.key.text();
    for (std::string const& message : {
             "{\"" + std::string(kInvokeKeyMember) + "\":\"" + key + "\",\"cmd\":\"known\",\"callback\":1,\"error\":2,\"payload\":{}}",
             "{\"cmd\":\"known\",\"callback\":1,\"error\":2,\"payload\":{},\"" + std::string(kInvokeKeyMember) + "\":\"" + key + "\"}",
         }) {
        harness.scripts.clear();
        harness.post(message);
        EXPECT_EQ(harness.scripts, std::vector<std::string>({ "window.__QUORVEL__.runCallback(1, {\"from\":\"app\"})" })) << message;
    }
    // A decoy member ahead of the real one is what is compared: a page cannot slip a guess past
    // the check by nesting it.
    testing::internal::CaptureStderr();
    harness.scripts.clear();
    // The right key sits nested in payload and comes first; the message's own member comes last
    // with a guess. The report must name the guess, so the nested key gains nothing.
    harness.post("{\"payload\":{\"" + std::string(kInvokeKeyMember) + "\":\"" + key + "\"},\"cmd\":\"known\",\"callback\":1,\"error\":2,\""
        + std::string(kInvokeKeyMember) + "\":\"guessed\"}");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quorvel: invoke key mismatch, the page sent \"guessed\"\n");
    EXPECT_TRUE(harness.scripts.empty());
}

TEST(PageBridge, RefusesACommandThePageMayNotCallBeforeReadingItsBody)
{
    BridgeHarness harness;
    auto request = harness.schemeRequest(harness.key.text(), "");
    // %3A is the colon and %7C the bar, so this asks for plugin:opener|open_url.
    request.uri = "ipc://localhost/plugin%3Aopener%7Copen_url";
    request.body = mustNotBeRead();
    auto const answer = harness.send(std::move(request));
    ASSERT_TRUE(answer);
    // A refusal by the access table is an ordinary error answer, 200 with a readable text, unlike
    // the bare 403 for a wrong key.
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(findHeader(*answer, kResponseStatusHeader), "error");
    EXPECT_EQ(text(*answer), "\"Command plugin:opener|open_url not allowed by ACL\"");
    EXPECT_TRUE(harness.handler->commands.empty());
}

// "later" never answers by itself, so each admitted call occupies a place until the test settles
// or drops its resolver. First the count is filled, then freed, then the bytes.
TEST(PageBridge, AnswersInvocationsOverTheInFlightLimitAtOnce)
{
    BridgeHarness harness;
    auto const inFlight = harness.bridge.inFlight({ "main", "main" });
    // What each held request is answered with, when it is; the responders outlive this call.
    auto const lateAnswers = std::make_shared<std::vector<SchemeResponse>>();
    // The answer given at once, if any.
    auto later = [&](std::string body) {
        auto request = harness.schemeRequest(harness.key.text(), body);
        request.uri = "ipc://localhost/later";
        // If the list grew during the call, the newest entry is this request's own answer; it is
        // taken out so that the list keeps only the answers to held requests.
        auto const before = lateAnswers->size();
        harness.bridge.handleSchemeRequest(WebViewIdentity { "main", "main" }, std::move(request),
            [lateAnswers](SchemeResponse response) { lateAnswers->push_back(std::move(response)); });
        harness.mainThread.run();
        std::optional<SchemeResponse> answer;
        if (lateAnswers->size() > before) {
            answer = std::move(lateAnswers->back());
            lateAnswers->pop_back();
        }
        return answer;
    };
    for (std::size_t i = 0; i < kInFlightLimits.invocations; ++i)
        ASSERT_FALSE(later("{}")) << i;
    EXPECT_EQ(inFlight->invocations(), kInFlightLimits.invocations);

    // Over the count, on both transports: answered at once with the error, nothing runs.
    auto const refused = later("{}");
    ASSERT_TRUE(refused);
    EXPECT_EQ(text(*refused), "\"too many invocations are waiting for an answer\"");
    // The ids 7 and 8 differ so that the expected script shows the refusal going to the error
    // callback.
    harness.post("{\"" + std::string(kInvokeKeyMember) + "\":\"" + harness.key.text() + "\",\"cmd\":\"later\",\"callback\":7,\"error\":8,\"payload\":{}}");
    EXPECT_EQ(harness.scripts, std::vector<std::string>({ "window.__QUORVEL__.runCallback(8, \"too many invocations are waiting for an answer\")" }));
    EXPECT_EQ(harness.handler->held.size(), kInFlightLimits.invocations);

    // An answer frees its place, however it is given: a dropped resolver too.
    harness.handler->held.front().resolve(1);
    // Of the two erased, the first is already answered and the second is dropped unanswered; both
    // places are free once the queue has run, hence the minus 2.
    harness.handler->held.erase(harness.handler->held.begin(), harness.handler->held.begin() + 2);
    harness.mainThread.run();
    EXPECT_EQ(inFlight->invocations(), kInFlightLimits.invocations - 2);
    harness.handler->held.clear();
    harness.mainThread.run();
    EXPECT_EQ(inFlight->invocations(), 0u);

    // Bodies count by their bytes: sixteen of a megabyte fill the budget.
    std::string const megabyte = "\"" + std::string(kMaxInvocationSize - 2, 'x') + "\"";
    std::size_t admitted = 0;
    // Each body is exactly the largest size allowed, so only the total can refuse it, and the loop
    // stops at that first immediate answer. The limit on the count must not lie below the number
    // admitted here, or it would end the loop first.
    while (!later(megabyte))
        ++admitted;
    EXPECT_EQ(admitted, kInFlightLimits.bodyBytes / kMaxInvocationSize);
    EXPECT_LE(inFlight->bodyBytes(), kInFlightLimits.bodyBytes);
    harness.handler->held.clear();
    harness.mainThread.run();
    EXPECT_EQ(inFlight->bodyBytes(), 0u);
}

}
