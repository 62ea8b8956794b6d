/*
 * Checks how the hub passes run events to its listeners: the order of delivery, and the two rounds
 * of an exit request, which first asks for decisions and then tells the listeners. Recording
 * listeners append one line per call to a log that the test owns and both of them share, so the
 * log shows the order across listeners, not just within one. The log is declared before the hub,
 * so it outlives the listeners that refer to it.
 */
#include "shell/event_hub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::shell {

namespace {

// Records what it is asked and told, as "<name>: <what>".
class RecordingRunListener final : public RunEventListener {
public:
    // The log is kept by reference and must outlive the listener. The decision is fixed here and
    // given as the answer to each request.
    RecordingRunListener(std::string name, std::vector<std::string>& log, ExitDecision decision = ExitDecision::Exit)
        : m_name(std::move(name))
        , m_log(log)
        , m_decision(decision)
    {
    }

    ExitDecision exitRequested(std::optional<int> code) override
    {
        m_log.push_back(m_name + ": asked " + (code ? std::to_string(*code) : "without a code"));
        return m_decision;
    }

    void runEvent(RunEvent const& event) override
    {
        // A kind of event that no branch names is passed over without a line in the log.
        std::visit([&](auto const& data) {
            using Data = std::decay_t<decltype(data)>;
            if constexpr (std::is_same_v<Data, bridge::Ready>)
                m_log.push_back(m_name + ": ready");
            else if constexpr (std::is_same_v<Data, bridge::ExitRequested>)
                m_log.push_back(m_name + ": exit requested " + (data.exitCode ? std::to_string(*data.exitCode) : "without a code"));
            else if constexpr (std::is_same_v<Data, bridge::Exit>)
                m_log.push_back(m_name + ": exit");
            else if constexpr (std::is_same_v<Data, bridge::Reopen>)
                m_log.push_back(m_name + ": reopen " + (data.hasVisibleWindows ? "visible" : "hidden"));
        }, event);
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    ExitDecision m_decision;
};

}

TEST(RunEvents, EveryListenerIsToldInOrder)
{
    std::vector<std::string> log;
    EventHub hub;
    hub.addRunEventListener(std::make_shared<RecordingRunListener>("a", log));
    hub.addRunEventListener(std::make_shared<RecordingRunListener>("b", log));
    hub.deliverRunEvent(bridge::Ready {});
    hub.deliverRunEvent(bridge::Reopen { true });
    hub.deliverRunEvent(bridge::Exit {});
    // Grouped by event, not by listener: both hear Ready before either hears Reopen.
    EXPECT_EQ(log, (std::vector<std::string> { "a: ready", "b: ready", "a: reopen visible", "b: reopen visible", "a: exit", "b: exit" }));
}

TEST(RunEvents, AnExitRequestAsksEveryoneThenTellsEveryone)
{
    struct Case {
        char const* name;
        ExitDecision first;
        ExitDecision second;
        std::optional<int> code;
        ExitDecision expected;
    };
    // In the second case a Keep from the first listener does not cut the round short: b is asked
    // about 3 as well, and its Exit does not overrule the Keep.
    Case const cases[] = {
        { "nobody holds it back", ExitDecision::Exit, ExitDecision::Exit, std::nullopt, ExitDecision::Exit },
        { "the first holds it back", ExitDecision::Keep, ExitDecision::Exit, 3, ExitDecision::Keep },
        { "the last holds it back", ExitDecision::Exit, ExitDecision::Keep, std::nullopt, ExitDecision::Keep },
    };
    for (auto const& [name, first, second, code, expected] : cases) {
        std::vector<std::string> log;
        EventHub hub;
        hub.addRunEventListener(std::make_shared<RecordingRunListener>("a", log, first));
        hub.addRunEventListener(std::make_shared<RecordingRunListener>("b", log, second));
        EXPECT_EQ(hub.requestExit(code), expected) << name;
        std::string const what = code ? std::to_string(*code) : "without a code";
        // The exit requested lines follow both asked lines even when the answer is Keep, so
        // listeners are also told of a request that was held back.
        EXPECT_EQ(log, (std::vector<std::string> { "a: asked " + what, "b: asked " + what, "a: exit requested " + what, "b: exit requested " + what }))
            << name;
    }
    // With no listener there is nobody to hold the exit back.
    EXPECT_EQ(EventHub().requestExit(std::nullopt), ExitDecision::Exit);
}

}
