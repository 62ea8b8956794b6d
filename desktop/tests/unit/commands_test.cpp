/*
 * Checks how named commands get their arguments out of a call's body, how a handler's result
 * becomes an answer, and which plugin commands the permission catalogue knows. The argument tests
 * read one key at a time and compare the value or the exact error text. The table tests push a
 * call through handle(), run queued worker tasks, then drain a main-thread queue and compare the
 * collected answers. That order matters: tasks must run before the queue, and the call must be
 * destroyed before either. The greeting test follows the same path with the application's own
 * registration function.
 */
#include "app/greet_command.h"
#include "bridge/command_catalogue.h"
#include "bridge/command_table.h"
#include "bridge/ipc/argument_reader.h"
#include "tests/unit/main_thread_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace quorvel::bridge {

namespace {

using test::MainThreadQueue;
using test::Outcomes;

// Fills the call by position, so the order of the braces must follow the members of Invocation.
// The body arrives by value, which lets a row of a const case table be passed in and still be
// printed after the call. The resolver is moved in, so from here on the call owns it and its
// lifetime ends with the call.
Invocation invocation(std::string command, InvokeBody body, InvokeResolver resolver)
{
    return { std::move(command), std::move(body), {}, { "main", "main" }, std::move(resolver) };
}

// One argument read as T, and what came of it: the value as JSON, or the error text.
template<typename T>
std::function<std::string(ArgumentReader const&, std::string_view)> as()
{
    // The lambda captures nothing and hides T behind one std::function type, so rows that read
    // different types can sit in the same case table.
    return [](ArgumentReader const& reader, std::string_view key) -> std::string {
        auto value = reader.read<T>(key);
        // The prefix keeps a refusal apart from a value: a string that was read comes back as
        // quoted JSON and so cannot start with "error: ".
        if (!value)
            return "error: " + value.error().message;
        // Only the branch chosen for T is instantiated, so `->bytes` and `->value` need to compile
        // just for the types that have them. The "bytes " prefix tells a raw body from a list read
        // by key: the raw body 7, 8 gives "bytes [7,8]", while bytes under a key give plain
        // "[0,255]".
        if constexpr (std::is_same_v<T, RawBody>)
            return "bytes " + nlohmann::json(value->bytes).dump();
        else if constexpr (std::is_same_v<T, JsonObject>)
            return value->value.dump();
        else if constexpr (std::is_same_v<T, std::optional<std::string>>)
            return *value ? nlohmann::json(**value).dump() : "null";
        else
            return nlohmann::json(*value).dump();
    };
}

// A PluginSetup for tests: commands run workers' tasks at once.
class TestSetup final : public PluginSetup {
public:
    // Registration code run against this setup must not ask for the host, as that ends the whole
    // test process and not just one test.
    PluginHost& host() override { std::abort(); }
    CommandTable& commands() override { return m_table; }
    void addPageScript(std::string source) override { scripts.push_back(std::move(source)); }

    CommandTable m_table;
    std::vector<std::string> scripts;
};

}

// Each row is independent: its body and key go to a fresh reader, and the resulting text must
// match to the letter. A change to the wording of an error therefore has to be made here too.
TEST(ArgumentReader, ReadsEachTypeOrRefusesWithTheExactText)
{
    struct Case {
        char const* name;
        InvokeBody body;
        std::string key;
        std::function<std::string(ArgumentReader const&, std::string_view)> read;
        std::string expected;
    };
    // The braces in the rows become JSON by the library's rule: a list made up of pairs that start
    // with a string is an object, and other non-empty lists are arrays. So `{ { "s", 5 } }` is
    // {"s":5}, while `{ 1 }` is the array [1], which has no keys to look up.
    auto const object = [](nlohmann::json members) { return InvokeBody(std::move(members)); };
    // Builds the full text around the reason, including the "error: " that as() puts in front.
    // With key `s` and reason `R` it gives "error: invalid args `s` for command `cmd`: R".
    auto const refused = [](std::string key, std::string reason) { return "error: invalid args `" + key + "` for command `cmd`: " + reason; };
    // The rows fix which refusal wins. A wrong kind of JSON value is an "invalid type", while an
    // integer outside the range is an "invalid value": for u32, 4294967295 passes, 4294967296 is
    // an invalid value and 1.5 is an invalid type, not rounded. An integer is accepted for a
    // double, so 3 comes back as 3.0, but a number is not accepted for a boolean. A bytes payload
    // refuses a keyed read even when the value is optional, unlike an array body, which just
    // leaves the optional empty.
    Case const cases[] = {
        // Where the key is looked up.
        { "bytes payload", Bytes { 1, 2 }, "name", as<std::string>(), refused("name", "command cmd expected a value for key name but the IPC call used a bytes payload") },
        { "absent key", object({}), "name", as<std::string>(), refused("name", "command cmd missing required key name") },
        { "body an array", object({ 1 }), "name", as<std::string>(), refused("name", "command cmd missing required key name") },
        { "body a string", object("text"), "name", as<std::string>(), refused("name", "command cmd missing required key name") },
        { "no name", object({}), "", as<std::string>(), refused("", "command cmd has an argument with no name with a non-optional value") },
        // Texts.
        { "string", object({ { "s", "é\"" } }), "s", as<std::string>(), "\"é\\\"\"" },
        { "integer for string", object({ { "s", 5 } }), "s", as<std::string>(), refused("s", "invalid type: integer `5`, expected a string") },
        { "negative for string", object({ { "s", -5 } }), "s", as<std::string>(), refused("s", "invalid type: integer `-5`, expected a string") },
        { "float for string", object({ { "s", 2.5 } }), "s", as<std::string>(), refused("s", "invalid type: floating point `2.5`, expected a string") },
        { "boolean for string", object({ { "s", true } }), "s", as<std::string>(), refused("s", "invalid type: boolean `true`, expected a string") },
        { "null for string", object({ { "s", nullptr } }), "s", as<std::string>(), refused("s", "invalid type: null, expected a string") },
        { "sequence for string", object({ { "s", { 1 } } }), "s", as<std::string>(), refused("s", "invalid type: sequence, expected a string") },
        { "map for string", object({ { "s", { { "a", 1 } } } }), "s", as<std::string>(), refused("s", "invalid type: map, expected a string") },
        // Integers, their ranges and their types.
        { "u32", object({ { "n", 4294967295u } }), "n", as<std::uint32_t>(), "4294967295" },
        { "u32 above", object({ { "n", 4294967296u } }), "n", as<std::uint32_t>(), refused("n", "invalid value: integer `4294967296`, expected u32") },
        { "u32 negative", object({ { "n", -1 } }), "n", as<std::uint32_t>(), refused("n", "invalid value: integer `-1`, expected u32") },
        { "u32 float", object({ { "n", 1.5 } }), "n", as<std::uint32_t>(), refused("n", "invalid type: floating point `1.5`, expected u32") },
        { "u32 string", object({ { "n", "1" } }), "n", as<std::uint32_t>(), refused("n", "invalid type: string \"1\", expected u32") },
        { "i32 lowest", object({ { "n", -2147483648 } }), "n", as<std::int32_t>(), "-2147483648" },
        { "i32 below", object({ { "n", -2147483649 } }), "n", as<std::int32_t>(), refused("n", "invalid value: integer `-2147483649`, expected i32") },
        { "i32 above", object({ { "n", 2147483648u } }), "n", as<std::int32_t>(), refused("n", "invalid value: integer `2147483648`, expected i32") },
        { "u64 largest", object({ { "n", 18446744073709551615u } }), "n", as<std::uint64_t>(), "18446744073709551615" },
        { "i64 largest unsigned", object({ { "n", 18446744073709551615u } }), "n", as<std::int64_t>(), refused("n", "invalid value: integer `18446744073709551615`, expected i64") },
        { "u8", object({ { "n", 256 } }), "n", as<std::uint8_t>(), refused("n", "invalid value: integer `256`, expected u8") },
        { "double from integer", object({ { "n", 3 } }), "n", as<double>(), "3.0" },
        { "double from boolean", object({ { "n", false } }), "n", as<double>(), refused("n", "invalid type: boolean `false`, expected f64") },
        // Booleans.
        { "boolean", object({ { "b", false } }), "b", as<bool>(), "false" },
        { "boolean from number", object({ { "b", 1 } }), "b", as<bool>(), refused("b", "invalid type: integer `1`, expected a boolean") },
        // Optional values: absent, null and a non-object body are empty; a wrong type is still wrong.
        { "optional absent", object({}), "o", as<std::optional<std::string>>(), "null" },
        { "optional null", object({ { "o", nullptr } }), "o", as<std::optional<std::string>>(), "null" },
        { "optional in an array body", object({ 1 }), "o", as<std::optional<std::string>>(), "null" },
        { "optional unnamed", object({}), "", as<std::optional<std::string>>(), "null" },
        { "optional present", object({ { "o", "x" } }), "o", as<std::optional<std::string>>(), "\"x\"" },
        { "optional wrong type", object({ { "o", 1 } }), "o", as<std::optional<std::string>>(), refused("o", "invalid type: integer `1`, expected a string") },
        { "optional in bytes", Bytes { 1 }, "o", as<std::optional<std::string>>(), refused("o", "command cmd expected a value for key o but the IPC call used a bytes payload") },
        // Lists: the first element that fails gives the text.
        { "list", object({ { "l", { "a", "b" } } }), "l", as<std::vector<std::string>>(), "[\"a\",\"b\"]" },
        { "empty list", object({ { "l", nlohmann::json::array() } }), "l", as<std::vector<std::string>>(), "[]" },
        { "list element", object({ { "l", { "a", 2, true } } }), "l", as<std::vector<std::string>>(), refused("l", "invalid type: integer `2`, expected a string") },
        { "list of a string", object({ { "l", "a" } }), "l", as<std::vector<std::string>>(), refused("l", "invalid type: string \"a\", expected a sequence") },
        { "nested lists", object({ { "l", { { 1, 2 }, { 3 } } } }), "l", as<std::vector<std::vector<std::uint32_t>>>(), "[[1,2],[3]]" },
        // Objects and any value.
        { "object", object({ { "m", { { "a", 1 } } } }), "m", as<JsonObject>(), "{\"a\":1}" },
        { "object from list", object({ { "m", { 1 } } }), "m", as<JsonObject>(), refused("m", "invalid type: sequence, expected a map") },
        { "any value", object({ { "v", { 1, "x", nullptr } } }), "v", as<nlohmann::json>(), "[1,\"x\",null]" },
        // Bytes by key and the raw body.
        { "bytes by key", object({ { "d", { 0, 255 } } }), "d", as<Bytes>(), "[0,255]" },
        { "byte out of range", object({ { "d", { 0, 256 } } }), "d", as<Bytes>(), refused("d", "invalid value: integer `256`, expected u8") },
        { "raw body", Bytes { 7, 8 }, "", as<RawBody>(), "bytes [7,8]" },
        { "raw body from JSON", object({}), "", as<RawBody>(), refused("", "command cmd expected a raw bytes payload") },
    };
    for (auto const& c : cases) {
        // The command name given here is the one quoted in the error texts, so it has to match the
        // `cmd` written into refused().
        ArgumentReader const reader("cmd", c.body);
        EXPECT_EQ(c.read(reader, c.key), c.expected) << c.name;
    }
}

// Registers one command for each handler form and sends calls to them. The rows check both what is
// answered and which handlers ran, since a right answer alone would not show that a handler was
// skipped.
TEST(CommandTable, ReadsArgumentsInOrderAndAnswersInEachForm)
{
    std::vector<std::string> ran;
    // The table is given a function that only stores worker tasks, so the test decides when they
    // run and can look at the state before that. The tasks are move-only, which is why they are
    // moved into the vector and later called through a non-const reference.
    std::vector<std::move_only_function<void()>> workerTasks;
    CommandTable table([&](std::move_only_function<void()> task) { workerTasks.push_back(std::move(task)); });
    // Keys are matched to parameters by position: "a" fills the string and "b" the optional
    // number. Arguments are read in that order, so when both are wrong the error names `a`. A
    // missing `b` is no error and turns into 0, which gives ["x",0].
    table.add("now", keys("a", "b"), [&](std::string a, std::optional<std::uint32_t> b) -> CommandAnswer {
            ran.push_back("now");
            // The failure text is sent as a JSON string, so `empty a` reaches the page with quotes
            // around it. The handler did run in this case, unlike when an argument is refused.
            if (a.empty())
                return fail("empty a");
            return nlohmann::json { a, b.value_or(0) };
        })
        .add("by_resolver", keys("a"), [&](Invocation& call, std::string a) {
            // This form takes the call itself as its first parameter, which has no entry in
            // keys(), and answers through the resolver instead of returning a value. The bytes of
            // "hi" arrive as a BytesSuccess, not as JSON.
            ran.push_back("by_resolver");
            call.resolver.resolveBytes(Bytes(a.begin(), a.end()));
        })
        .add("forgets", kNoArguments, [&](Invocation&) { ran.push_back("forgets"); })
        .addOnWorker("on_worker", keys("n"), [&](std::uint32_t n) -> CommandAnswer {
            // Runs only when the stored task is called. The returned number becomes JSON text, so
            // 21 gives "42".
            ran.push_back("on_worker");
            return n * 2;
        });
    // Names come back in the order of registration, whichever form each command was added in.
    EXPECT_EQ(table.names(), std::vector<std::string>({ "now", "by_resolver", "forgets", "on_worker" }));

    // The answers are a list so that a second answer to the same call would fail the comparison,
    // as would none at all. An empty `ran` means that the arguments were refused before the
    // handler was reached.
    struct Case {
        char const* command;
        nlohmann::json body;
        std::vector<InvokeResponse> answers;
        std::vector<std::string> ran;
    } const cases[] = {
        { "now", { { "a", "x" }, { "b", 3 } }, { JsonSuccess { "[\"x\",3]" } }, { "now" } },
        { "now", { { "a", "x" } }, { JsonSuccess { "[\"x\",0]" } }, { "now" } },
        { "now", { { "a", "" } }, { ErrorAnswer { "\"empty a\"" } }, { "now" } },
        // The first argument that fails answers; the handler does not run.
        { "now", { { "a", 1 }, { "b", -1 } }, { ErrorAnswer { "\"invalid args `a` for command `now`: invalid type: integer `1`, expected a string\"" } }, {} },
        { "now", { { "a", "x" }, { "b", -1 } }, { ErrorAnswer { "\"invalid args `b` for command `now`: invalid value: integer `-1`, expected u32\"" } }, {} },
        { "by_resolver", { { "a", "hi" } }, { BytesSuccess { { 'h', 'i' } } }, { "by_resolver" } },
        { "forgets", nlohmann::json::object(), { ErrorAnswer { "\"the command ended without an answer\"" } }, { "forgets" } },
        { "on_worker", { { "n", 21 } }, { JsonSuccess { "42" } }, { "on_worker" } },
        { "on_worker", { { "n", "21" } }, { ErrorAnswer { "\"invalid args `n` for command `on_worker`: invalid type: string \\\"21\\\", expected u32\"" } }, {} },
    };
    for (auto const& c : cases) {
        MainThreadQueue mainThread;
        Outcomes outcomes;
        // The handlers hold a reference to this one list for the whole test, so it must be emptied
        // before each case, while the queue and the outcomes are made anew.
        ran.clear();
        {
            // The block ends the call's life before tasks and queue run. A resolver that is
            // dropped unanswered still yields an error, which is how `forgets` gets "the command
            // ended without an answer".
            auto call = invocation(c.command, c.body, InvokeResolver(mainThread.poster(), outcomes.delivery()));
            // True means that the name is registered, not that the command succeeded: calls with
            // refused arguments are handled as well, and their error goes through the resolver.
            EXPECT_TRUE(table.handle(call)) << c.command;
        }
        // A worker command has not run before its task does.
        if (std::string_view(c.command) == "on_worker" && !c.ran.empty()) {
            // Shows that handle() only queued the work. The row with the string "21" is left out
            // of this check, because its handler is not expected to run at all.
            EXPECT_TRUE(ran.empty());
        }
        // Must come before the queue is run, so that the answers given by worker commands are
        // already posted when it drains.
        for (auto& task : workerTasks)
            task();
        // Without this the next case would call the same tasks a second time.
        workerTasks.clear();
        // Answers go through the queue's poster, so the outcomes are compared only after it has
        // run.
        mainThread.run();
        EXPECT_EQ(outcomes.answers, c.answers) << c.command << " " << c.body.dump();
        EXPECT_EQ(ran, c.ran) << c.command << " " << c.body.dump();
    }
}

// Names are compared exactly: a different case, a trailing space, a longer name that starts with
// `greet` and the empty name are all declined.
TEST(CommandTable, DeclinesNamesItDoesNotHave)
{
    CommandTable table;
    table.add("greet", keys("name"), [](std::string) -> CommandAnswer { return nullptr; });
    for (auto const* name : { "Greet", "greet ", "greeting", "GREET", "" }) {
        MainThreadQueue mainThread;
        Outcomes outcomes;
        {
            auto call = invocation(name, nlohmann::json({ { "name", "Ada" } }), InvokeResolver(mainThread.poster(), outcomes.delivery()));
            EXPECT_FALSE(table.handle(call)) << name;
            // Declined, the resolver is the dispatcher's to answer.
            EXPECT_FALSE(call.resolver.answered()) << name;
            // Leaving the block with an unanswered resolver would send the error seen for
            // `forgets`, and the check for no answers below would fail. Withholding gives up the
            // answer on purpose.
            call.resolver.withhold();
        }
        mainThread.run();
        EXPECT_TRUE(outcomes.answers.empty()) << name;
    }
}

// Runs the registered greeting from the call's body to its answer. The expected texts are JSON, so
// quotes and backslashes in the name appear escaped, while é stays as it is. An empty name is
// still a valid string and is greeted, and the extra key `other` is ignored.
TEST(GreetCommand, AnswersTheGreetingOrTheArgumentError)
{
    struct Case {
        InvokeBody body;
        InvokeResponse answer;
    };
    Case const cases[] = {
        { nlohmann::json({ { "name", "Ada" } }), JsonSuccess { "\"Hello, Ada! You've been greeted from C++!\"" } },
        { nlohmann::json({ { "name", "" } }), JsonSuccess { "\"Hello, ! You've been greeted from C++!\"" } },
        { nlohmann::json({ { "name", "\"q\" \\ é" }, { "other", 1 } }), JsonSuccess { "\"Hello, \\\"q\\\" \\\\ é! You've been greeted from C++!\"" } },
        { nlohmann::json::object(), ErrorAnswer { "\"invalid args `name` for command `greet`: command greet missing required key name\"" } },
        { nlohmann::json({ { "name", 5 } }), ErrorAnswer { "\"invalid args `name` for command `greet`: invalid type: integer `5`, expected a string\"" } },
        { Bytes { 1 }, ErrorAnswer { "\"invalid args `name` for command `greet`: command greet expected a value for key name but the IPC call used a bytes payload\"" } },
    };
    TestSetup setup;
    setUpApplicationCommands(setup);
    // The whole list is compared, so adding another application command means extending this line.
    EXPECT_EQ(setup.m_table.names(), std::vector<std::string>({ "greet" }));
    for (auto const& [body, answer] : cases) {
        MainThreadQueue mainThread;
        Outcomes outcomes;
        {
            auto call = invocation("greet", body, InvokeResolver(mainThread.poster(), outcomes.delivery()));
            EXPECT_TRUE(setup.m_table.handle(call));
        }
        mainThread.run();
        EXPECT_EQ(outcomes.answers, std::vector<InvokeResponse>({ answer }));
    }
}

// A command is known only together with its plugin: `join` is found under `path` but not under
// `opener`, `core` or a plugin that does not exist. Case counts here too, so `Join` is unknown,
// and an empty command name matches nothing.
TEST(CommandCatalogue, KnowsEachPluginsCommandsUnderItsKeyOnly)
{
    auto const catalogue = permissionCatalogueData();
    struct Case {
        char const* plugin;
        char const* command;
        bool known;
    } const cases[] = {
        { "path", "join", true },
        { "path", "resolve_directory", true },
        { "window", "set_title", true },
        { "opener", "open_path", true },
        { "event", "listen", true },
        { "path", "open_url", false },
        { "opener", "join", false },
        { "path", "Join", false },
        { "core", "join", false },
        { "nothing", "join", false },
        { "path", "", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(catalogueHasCommand(catalogue, c.plugin, c.command), c.known) << c.plugin << "|" << c.command;

    EXPECT_TRUE(checkCommandsInCatalogue(catalogue, "path", { "join", "dirname" }));
    // The refusal gathers every unknown name in the order given instead of stopping at the first:
    // `join` is left out, `frobnicate` and `open_url` are both listed.
    auto const refused = checkCommandsInCatalogue(catalogue, "path", { "join", "frobnicate", "open_url" });
    // Asserted, not just expected, because the next line reads the error, which exists only on
    // failure.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "plugin path registers commands that are not in the permission catalogue: frobnicate, open_url");
}

}
