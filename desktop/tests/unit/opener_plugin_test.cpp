/*
 * Drives the opener plugin through its command table the way a page's call would and checks the
 * answers. A setup object records what the plugin registers, and a host double holds worker tasks
 * in a queue, so a test can tell a call answered at once from one that needed a worker. call()
 * looks up the access grants, has the table handle the invocation, then drains the main-thread
 * queue, the workers' queue and the main-thread queue again. The plugin's setUp has to run first,
 * since it fills the table. The programs launched are real, but they open nothing.
 */
#include "bridge/command_catalogue.h"
#include "core/reserved_names.h"
#include "plugins/opener/opener_plugin.h"
#include "tests/unit/main_thread_queue.h"

#include <gtest/gtest.h>

#include <deque>

namespace quorvel::plugins::opener {
namespace {

// The host as the opener uses it: tasks for the workers wait in a queue until the test runs them.
class WorkerQueueHost final : public bridge::PluginHost {
public:
    // Work posted here is dropped. Answers travel through the poster that call() gives the
    // resolver, so a command answering through the host instead would show up as a call with no
    // answer.
    void postToMainThread(MainThreadPoster::Work) override { }
    MainThreadPoster mainThreadPoster() const override { return {}; }
    // Queued and not run, because call() reads a non-empty queue as the sign that the command went
    // to a worker.
    void runOnWorker(std::move_only_function<void()> task) override { tasks.push_back(std::move(task)); }
    bool isMainThread() const override { return true; }
    std::vector<std::string> windowLabels() const override { return {}; }
    std::vector<bridge::WebViewIdentity> webViews() const override { return {}; }
    bridge::HostWindow* findWindow(std::string_view) override { return nullptr; }
    bridge::HostWebView* findWebView(std::string_view) override { return nullptr; }
    void withWebView(std::string, std::move_only_function<void(bridge::HostWebView*)>) override { }
    void withWindow(std::string, std::move_only_function<void(bridge::HostWindow*)>) override { }
    void evaluateScript(std::string, std::string) override { }
    void addWindowEventListener(std::shared_ptr<bridge::WindowEventListener>) override { }
    void removeWindowEventListener(bridge::WindowEventListener const*) override { }
    void addMenuItemListener(std::function<void(bridge::MenuItemActivation const&)>) override { }
    void setEventSink(std::shared_ptr<bridge::EventSink>) override { }
    void emitEvent(bridge::Event) override { }
    void addRunEventListener(std::shared_ptr<bridge::RunEventListener>) override { }

    // Each task is moved out and popped before it runs, so a task that queues another appends to a
    // deque that is in a consistent state, and the loop runs the new one in the same pass.
    void runTasks()
    {
        while (!tasks.empty()) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }

    // First in, first out. It must be empty when call() starts, or a leftover task would make an
    // immediate answer look like a worker's; runTasks() leaves it that way.
    std::deque<std::move_only_function<void()>> tasks;
};

// Keeps what a plugin registers in setUp so that tests can inspect and run it. The table's
// callback captures `this`, so an instance has to stay where it was built for as long as its table
// is used.
class RecordingSetup final : public bridge::PluginSetup {
public:
    bridge::PluginHost& host() override { return workers; }
    bridge::CommandTable& commands() override { return table; }
    void addPageScript(std::string source) override { scripts.push_back(std::move(source)); }

    // Declared before the table, whose callback uses it, so it is built first and destroyed last.
    WorkerQueueHost workers;
    // As the shell makes it: commands added for the workers go to the host's.
    bridge::CommandTable table { [this](std::move_only_function<void()> task) { workers.runOnWorker(std::move(task)); } };
    std::vector<std::string> scripts;
};

// "/bin/true" starts and succeeds, "/bin/false" exits with status 1: the launch itself is real.
OpenerSettings settings(LinkClicks linkClicks = LinkClicks::TakenOver)
{
    // The first program serves the default handler and the second a named application. The
    // expected answers rest on this: a default open succeeds with null, while a named one reports
    // exit status 1 along with the full argument list.
    return { .linkClicks = linkClicks, .launcher = { "/bin/true", "/bin/false" }, .requireLiteralLeadingDot = std::nullopt };
}

// The command is the bare name, such as "open_url". The table is keyed by it, while the access
// lookup in call() needs the "plugin:opener|" prefix added.
struct Call {
    std::string command;
    nlohmann::json body;
};

// Runs one call through the plugin's table as dispatch would, for a local page in "main"; the
// answer, and whether it waited for the workers.
struct Answered {
    // A default-constructed response if no answer came, in which case call() has already recorded
    // a failure.
    bridge::InvokeResponse answer;
    bool onWorker;
};

// Any failed check here is an EXPECT, so the caller still gets a value and a table of cases runs
// on to its end.
Answered call(RecordingSetup& setup, std::shared_ptr<bridge::AccessAuthority const> const& access, Call const& c)
{
    // Both objects are declared outside the inner block because queued tasks answer through them
    // after the invocation is gone.
    test::MainThreadQueue mainThread;
    test::Outcomes outcomes;
    {
        // Without a grant the lookup result becomes empty AccessGrants below and the handler still
        // runs, so refusals seen by the tests come from the plugin and not from this helper.
        auto grants = access->resolveAccess("plugin:opener|" + c.command, "main", "main", bridge::LocalOrigin {});
        // The invocation is destroyed at the end of this block, before either queue is drained, so
        // a queued task has to own whatever it needs from it.
        bridge::Invocation invocation { c.command, c.body, {}, { "main", "main" }, bridge::InvokeResolver(mainThread.poster(), outcomes.delivery()),
            grants.value_or(bridge::AccessGrants {}), access };
        EXPECT_TRUE(setup.table.handle(invocation)) << c.command;
    }
    // Has to be read before runTasks(), which empties the queue.
    bool const onWorker = !setup.workers.tasks.empty();
    // Delivers answers given directly by the handler, such as argument errors. If a task is still
    // waiting, no answer may have arrived yet.
    mainThread.run();
    EXPECT_TRUE(outcomes.answers.empty() || !onWorker) << "answered before its task ran: " << c.command;
    setup.workers.runTasks();
    // The tasks post their answers to the main thread, so a second pass is needed to deliver them.
    mainThread.run();
    // Zero means the resolver was dropped or never used, and two means a call was answered twice.
    EXPECT_EQ(outcomes.answers.size(), 1u) << c.command << " " << c.body.dump();
    return { outcomes.answers.empty() ? bridge::InvokeResponse {} : outcomes.answers.front(), onWorker };
}

// The error text travels as a JSON string, so quotes inside it are escaped: a message containing
// "/bin/false" in quotes is compared with a backslash before each quote.
bridge::InvokeResponse error(std::string const& text) { return bridge::ErrorAnswer { nlohmann::json(text).dump() }; }
// A command with nothing to return succeeds with the JSON text null, which is not the same as an
// empty answer.
bridge::InvokeResponse null() { return bridge::JsonSuccess { "null" }; }

TEST(OpenerPluginTest, RegistersTheThreeCatalogueCommandsAndTheLinkClickScriptWhenAsked)
{
    RecordingSetup setup;
    OpenerPlugin plugin(settings());
    plugin.setUp(setup);
    EXPECT_EQ(plugin.name(), "opener");
    // Compared as vectors, so the order of registration counts as well as the names.
    EXPECT_EQ(setup.table.names(), std::vector<std::string>({ "open_url", "open_path", "reveal_item_in_dir" }));
    EXPECT_TRUE(bridge::checkCommandsInCatalogue(bridge::permissionCatalogueData(), plugin.name(), setup.table.names()));
    // An ASSERT, because the checks below index the first script.
    ASSERT_EQ(setup.scripts.size(), 1u);
    // The script has to reach the bridge through its reserved name and call the command by its
    // full, prefixed name.
    EXPECT_NE(setup.scripts[0].find(std::string("window['") + kBridgeObjectName + "']"), std::string::npos);
    EXPECT_NE(setup.scripts[0].find("'plugin:opener|open_url'"), std::string::npos);
    EXPECT_EQ(setup.scripts[0].find("@@"), std::string::npos);

    // Leaving link clicks to the web view drops the script alone; the three commands are still
    // registered.
    RecordingSetup without;
    OpenerPlugin quiet(settings(LinkClicks::LeftToTheWebView));
    quiet.setUp(without);
    EXPECT_TRUE(without.scripts.empty());
    EXPECT_EQ(without.table.names().size(), 3u);
}

TEST(OpenerPluginTest, CommandsRunOnTheWorkersUnderTheBuiltInScope)
{
    RecordingSetup setup;
    OpenerPlugin plugin(settings());
    plugin.setUp(setup);
    // The built-in tables hold URL entries that accept the default handler, and nothing that lets
    // "/tmp" be opened, hence the refusal of open_path below.
    auto const access = std::shared_ptr<bridge::AccessAuthority const>(*bridge::AccessAuthority::create());

    // onWorker separates the two kinds of failure. A missing `url` or a `with` of 5 is rejected
    // while the arguments are read and queues nothing, whereas a scope refusal arrives by way of a
    // worker. A null `with` counts as absent and opens the URL, but an empty string counts as a
    // named application and is refused.
    struct Case {
        Call call;
        bridge::InvokeResponse answer;
        bool onWorker;
    } const cases[] = {
        { { "open_url", { { "url", "mailto:ada@example.org" } } }, null(), true },
        { { "open_url", { { "url", "https://example.org/" }, { "with", nullptr } } }, null(), true },
        { { "open_url", { { "url", "file:///etc/passwd" } } }, error("Not allowed to open url file:///etc/passwd"), true },
        { { "open_url", { { "url", "https://example.org/" }, { "with", "inAppBrowser" } } },
            error("Not allowed to open url https://example.org/ with inAppBrowser"), true },
        { { "open_url", { { "url", "https://example.org/" }, { "with", "" } } }, error("Not allowed to open url https://example.org/ with "), true },
        { { "open_url", nlohmann::json::object() },
            error("invalid args `url` for command `open_url`: command open_url missing required key url"), false },
        { { "open_url", { { "url", "https://example.org/" }, { "with", 5 } } },
            error("invalid args `with` for command `open_url`: invalid type: integer `5`, expected a string"), false },
        { { "open_path", { { "path", "/tmp" } } }, error("Not allowed to open path /tmp"), true },
        // Nothing to reveal needs no worker.
        { { "reveal_item_in_dir", { { "paths", nlohmann::json::array() } } }, null(), false },
        { { "reveal_item_in_dir", { { "paths", { "/nonexistent/quorvel" } } } }, error("No such file or directory (os error 2)"), true },
        { { "reveal_item_in_dir", { { "paths", "/tmp" } } },
            error("invalid args `paths` for command `reveal_item_in_dir`: invalid type: string \"/tmp\", expected a sequence"), false },
    };
    // One setup serves every case, which works because call() leaves both queues empty.
    for (auto const& c : cases) {
        auto const answered = call(setup, access, c.call);
        EXPECT_EQ(answered.answer, c.answer) << c.call.command << " " << c.call.body.dump();
        EXPECT_EQ(answered.onWorker, c.onWorker) << c.call.command << " " << c.call.body.dump();
    }
}

// A table of this test's own: path entries, and an application rule that lets any application be
// named, so that open_path and the named-application launcher are reached.
std::shared_ptr<bridge::AccessAuthority const> authorityWithScope(std::vector<nlohmann::json> allow, std::vector<nlohmann::json> deny = {})
{
    bridge::ResolvedCommandTable table;
    // Keyed by the full name that call() looks up. reveal_item_in_dir gets no grant here.
    for (auto const* command : { "plugin:opener|open_url", "plugin:opener|open_path" }) {
        bridge::CommandGrant grant;
        // Local pages in the window "main", matching the origin and labels call() uses; a mismatch
        // would leave the invocation with empty grants.
        grant.context = bridge::LocalGrantContext {};
        grant.windows.push_back(*bridge::GlobPattern::parse("main"));
        table.allowed[command].push_back(std::move(grant));
    }
    // Stored under the plugin's name and not per command, so URL and path entries share one list
    // and both commands read it.
    table.globalScopes["opener"] = bridge::ScopeSet { std::move(allow), std::move(deny) };
    // The entries are still raw JSON at this point, so a malformed one does not stop the authority
    // from being made and fails when a command reads it.
    return bridge::AccessAuthority::create(std::move(table), {});
}

TEST(OpenerPluginTest, ScopesOfTheTableDecideAndTheLauncherAnswers)
{
    RecordingSetup setup;
    OpenerPlugin plugin(settings());
    plugin.setUp(setup);

    auto const paths = authorityWithScope({ { { "path", "/srv/**" }, { "app", true } }, { { "url", "https://*" }, { "app", true } } },
        { { { "path", "/srv/private/**" } } });
    // The files need not exist: a missing path is judged by its text, and /bin/true succeeds
    // whatever its arguments are.
    struct Case {
        Call call;
        bridge::InvokeResponse answer;
    } const cases[] = {
        { { "open_path", { { "path", "/srv/a.txt" } } }, null() },
        { { "open_path", { { "path", "/srv/private/key" } } }, error("Not allowed to open path /srv/private/key") },
        { { "open_path", { { "path", "/srv/a.txt" }, { "with", "gimp" } } },
            error("Launcher \"/bin/false\" \"--\" \"gimp\" \"/srv/a.txt\" failed with exit status 1") },
        { { "open_url", { { "url", "https://example.org/" }, { "with", "firefox" } } },
            error("Launcher \"/bin/false\" \"--\" \"firefox\" \"https://example.org/\" failed with exit status 1") },
        // Allowed as named, then opened with the default handler.
        { { "open_url", { { "url", "https://example.org/" }, { "with", "inAppBrowser" } } }, null() },
        { { "open_url", { { "url", "-x" } } }, error("Not allowed to open url -x") },
    };
    for (auto const& c : cases)
        EXPECT_EQ(call(setup, paths, c.call).answer, c.answer) << c.call.command << " " << c.call.body.dump();

    // A scope value the reader refuses fails the invocation with the reader's text, every time.
    auto const broken = authorityWithScope({ { { "url", "https://[a" } } });
    // Both calls use the same authority, so a failure met on the first must not turn into an empty
    // or usable scope on the second.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(call(setup, broken, { "open_url", { { "url", "https://example.org/" } } }).answer,
            error("url pattern `https://[a` has an unclosed character class"));
    }
}

}
}
