#include "app/greet_command.h"
#include "bridge/ipc/command_arguments.h"

#include <gtest/gtest.h>

namespace quorvel {

namespace {

using bridge::InvokeResponse;

// Runs posted work at once and keeps the answer.
struct Answered {
    std::vector<InvokeResponse> answers;

    bridge::InvokeResolver resolver()
    {
        return bridge::InvokeResolver([](std::move_only_function<void()> work) { work(); },
            [this](InvokeResponse response) { answers.push_back(std::move(response)); });
    }
};

bridge::Invocation invocation(std::string command, bridge::InvokeBody body, bridge::InvokeResolver resolver)
{
    return { std::move(command), std::move(body), {}, { "main", "main" }, std::move(resolver) };
}

}

TEST(CommandArguments, ReportsEachFailureInTheReadersWords)
{
    struct Case {
        bridge::InvokeBody body;
        std::string key;
        std::string message;
    };
    std::string const prefix = "invalid args `name` for command `greet`: ";
    Case const cases[] = {
        { bridge::Bytes { 1, 2 }, "name", prefix + "command greet expected a value for key name but the IPC call used a bytes payload" },
        { nlohmann::json::object(), "name", prefix + "command greet missing required key name" },
        { nlohmann::json::array({ 1 }), "name", prefix + "command greet missing required key name" },
        { nlohmann::json("text"), "name", prefix + "command greet missing required key name" },
        { nlohmann::json::object(), "", "invalid args `` for command `greet`: command greet has an argument with no name with a non-optional value" },
        { nlohmann::json({ { "name", 5 } }), "name", prefix + "invalid type: integer `5`, expected a string" },
        { nlohmann::json({ { "name", -5 } }), "name", prefix + "invalid type: integer `-5`, expected a string" },
        { nlohmann::json({ { "name", 2.5 } }), "name", prefix + "invalid type: floating point `2.5`, expected a string" },
        { nlohmann::json({ { "name", true } }), "name", prefix + "invalid type: boolean `true`, expected a string" },
        { nlohmann::json({ { "name", nullptr } }), "name", prefix + "invalid type: null, expected a string" },
        { nlohmann::json({ { "name", { 1 } } }), "name", prefix + "invalid type: sequence, expected a string" },
        { nlohmann::json({ { "name", { { "a", 1 } } } }), "name", prefix + "invalid type: map, expected a string" },
    };
    Answered unused;
    for (auto const& [body, key, message] : cases) {
        auto const call = invocation("greet", body, unused.resolver());
        auto value = bridge::stringArgument(call, key);
        ASSERT_FALSE(value) << message;
        EXPECT_EQ(value.error().message, message);
    }
}

TEST(GreetCommand, AnswersTheGreetingOrTheArgumentError)
{
    struct Case {
        bridge::InvokeBody body;
        InvokeResponse answer;
    };
    Case const cases[] = {
        { nlohmann::json({ { "name", "Ada" } }), bridge::JsonSuccess { "\"Hello, Ada! You've been greeted from C++!\"" } },
        { nlohmann::json({ { "name", "" } }), bridge::JsonSuccess { "\"Hello, ! You've been greeted from C++!\"" } },
        { nlohmann::json({ { "name", "\"q\" \\ é" }, { "other", 1 } }), bridge::JsonSuccess { "\"Hello, \\\"q\\\" \\\\ é! You've been greeted from C++!\"" } },
        { nlohmann::json::object(), bridge::ErrorAnswer { "\"invalid args `name` for command `greet`: command greet missing required key name\"" } },
        { nlohmann::json({ { "name", 5 } }), bridge::ErrorAnswer { "\"invalid args `name` for command `greet`: invalid type: integer `5`, expected a string\"" } },
    };
    for (auto const& [body, answer] : cases) {
        Answered answered;
        GreetCommand greet;
        auto call = invocation("greet", body, answered.resolver());
        EXPECT_TRUE(greet.handle(call));
        ASSERT_EQ(answered.answers.size(), 1u);
        EXPECT_EQ(answered.answers[0], answer);
    }
}

TEST(GreetCommand, DeclinesEveryOtherName)
{
    for (auto const* name : { "Greet", "greet ", "greeting", "GREET", "" }) {
        Answered answered;
        GreetCommand greet;
        auto call = invocation(name, nlohmann::json({ { "name", "Ada" } }), answered.resolver());
        EXPECT_FALSE(greet.handle(call)) << name;
        EXPECT_TRUE(answered.answers.empty());
    }
}

}
