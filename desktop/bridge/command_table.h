#pragma once

#include "bridge/command_handler.h"
#include "bridge/invocation.h"
#include "bridge/ipc/argument_reader.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvel::bridge {

// The keys of a command's arguments, in the order of its handler's parameters.
template<std::size_t N>
struct ArgumentKeys {
    std::array<std::string_view, N> names;
};

template<typename... Names>
constexpr ArgumentKeys<sizeof...(Names)> keys(Names... names)
{
    return { { std::string_view(names)... } };
}

inline constexpr ArgumentKeys<0> kNoArguments {};

// What a command answers with: a JSON value, or an error whose message the page receives as a
// JSON string.
using CommandAnswer = Result<nlohmann::json>;

namespace detail {

template<typename T>
struct CallableTraits : CallableTraits<decltype(&T::operator())> { };
template<typename C, typename R, typename... A>
struct CallableTraits<R (C::*)(A...) const> {
    using Return = R;
    using Arguments = std::tuple<A...>;
};
template<typename C, typename R, typename... A>
struct CallableTraits<R (C::*)(A...)> : CallableTraits<R (C::*)(A...) const> { };
template<typename R, typename... A>
struct CallableTraits<R (*)(A...)> {
    using Return = R;
    using Arguments = std::tuple<A...>;
};

template<typename Tuple>
struct TakesInvocation : std::false_type { };
template<typename... Rest>
struct TakesInvocation<std::tuple<Invocation&, Rest...>> : std::true_type { };

template<typename Tuple>
struct DropFirst;
template<typename First, typename... Rest>
struct DropFirst<std::tuple<First, Rest...>> {
    using Type = std::tuple<Rest...>;
};

// Reads every argument in key order; the first failure answers the page and yields nothing.
template<typename... Args, std::size_t... I>
std::optional<std::tuple<std::decay_t<Args>...>> readArguments(Invocation& invocation,
    std::array<std::string_view, sizeof...(Args)> const& names, std::index_sequence<I...>)
{
    ArgumentReader const reader(invocation.command, invocation.body, &invocation);
    std::tuple<Result<std::decay_t<Args>>...> read { reader.template read<std::decay_t<Args>>(names[I])... };
    std::optional<Error> failure;
    ((failure = failure ? failure : (std::get<I>(read) ? std::nullopt : std::optional<Error>(std::get<I>(read).error()))), ...);
    if (failure) {
        invocation.resolver.reject(failure->message);
        return std::nullopt;
    }
    return std::tuple<std::decay_t<Args>...> { std::move(*std::get<I>(read))... };
}

template<typename Tuple>
struct ArgumentReading;
template<typename... Args>
struct ArgumentReading<std::tuple<Args...>> {
    static constexpr std::size_t kCount = sizeof...(Args);
    static std::optional<std::tuple<std::decay_t<Args>...>> read(Invocation& invocation, std::array<std::string_view, kCount> const& names)
    {
        return readArguments<Args...>(invocation, names, std::index_sequence_for<Args...> {});
    }
};

}

// A plugin's commands by name (or the application's own), each a small handler whose arguments
// are read by key into the handler's parameter types before it runs. When an argument cannot be
// read, the page gets the invalid-args text and the handler does not run. Filled once while the
// plugin is set up; read-only afterwards. Main thread.
//
// Three forms of handler:
//   add(name, keys(...), [](T1 a, T2 b) -> CommandAnswer { ... })
//       answers now with what it returns;
//   add(name, keys(...), [](Invocation& call, T1 a, T2 b) { ... })
//       answers through call.resolver itself, now or later, from any thread (a resolver dropped
//       unanswered rejects the call);
//   addOnWorker(name, keys(...), [](T1 a, T2 b) -> CommandAnswer { ... })
//       runs on a worker thread and answers with what it returns.
class CommandTable final : public CommandHandler {
public:
    // Runs a task off the main thread: the host's worker runtime. Empty runs it at once.
    using WorkerRunner = std::function<void(std::move_only_function<void()>)>;

    explicit CommandTable(WorkerRunner runOnWorker = {});

    template<std::size_t N, typename Handler>
    CommandTable& add(std::string name, ArgumentKeys<N> names, Handler handler);

    template<std::size_t N, typename Handler>
    CommandTable& addOnWorker(std::string name, ArgumentKeys<N> names, Handler handler);

    bool contains(std::string_view name) const;
    // In registration order.
    std::vector<std::string> names() const;

    // Runs the command named invocation.command; false, leaving the resolver alone, when the
    // table has none of that name.
    bool handle(Invocation&) override;

private:
    using Erased = std::function<void(Invocation&)>;
    void insert(std::string name, Erased);

    struct Entry {
        std::string name;
        Erased run;
    };
    std::vector<Entry> m_entries;
    WorkerRunner m_runOnWorker;
};

template<std::size_t N, typename Handler>
CommandTable& CommandTable::add(std::string name, ArgumentKeys<N> names, Handler handler)
{
    using Traits = detail::CallableTraits<Handler>;
    if constexpr (detail::TakesInvocation<typename Traits::Arguments>::value) {
        using Reading = detail::ArgumentReading<typename detail::DropFirst<typename Traits::Arguments>::Type>;
        static_assert(Reading::kCount == N, "one key per argument of the handler");
        static_assert(std::is_void_v<typename Traits::Return>, "a handler taking the invocation answers through its resolver");
        insert(std::move(name), [handler = std::move(handler), names](Invocation& invocation) {
            auto arguments = Reading::read(invocation, names.names);
            if (!arguments)
                return;
            std::apply([&](auto&&... values) { handler(invocation, std::move(values)...); }, std::move(*arguments));
        });
    } else {
        using Reading = detail::ArgumentReading<typename Traits::Arguments>;
        static_assert(Reading::kCount == N, "one key per argument of the handler");
        insert(std::move(name), [handler = std::move(handler), names](Invocation& invocation) {
            auto arguments = Reading::read(invocation, names.names);
            if (!arguments)
                return;
            invocation.resolver.settle(std::apply([&](auto&&... values) -> CommandAnswer { return handler(std::move(values)...); },
                std::move(*arguments)));
        });
    }
    return *this;
}

template<std::size_t N, typename Handler>
CommandTable& CommandTable::addOnWorker(std::string name, ArgumentKeys<N> names, Handler handler)
{
    using Traits = detail::CallableTraits<Handler>;
    using Reading = detail::ArgumentReading<typename Traits::Arguments>;
    static_assert(Reading::kCount == N, "one key per argument of the handler");
    insert(std::move(name), [runOnWorker = m_runOnWorker, handler = std::move(handler), names](Invocation& invocation) {
        auto arguments = Reading::read(invocation, names.names);
        if (!arguments)
            return;
        auto task = [handler, arguments = std::move(*arguments), resolver = invocation.resolver]() mutable {
            resolver.settle(std::apply([&](auto&&... values) -> CommandAnswer { return handler(std::move(values)...); },
                std::move(arguments)));
        };
        if (runOnWorker)
            runOnWorker(std::move(task));
        else
            task();
    });
    return *this;
}

}
