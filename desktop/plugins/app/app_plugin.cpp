/*
 * Answers page queries about the application and lets pages listen for application-level events.
 * The facts are gathered once into an AppInfo, and setUp copies each into the command that returns
 * it, so those answers stay fixed afterwards. The two listener commands keep no state here: they
 * go through the host, which hands out the listener's identifier and takes it back for removal.
 * Event names are checked while the arguments are read, before either handler runs.
 */
#include "plugins/app/app_plugin.h"

#include "core/configuration.h"
#include "core/package_info.h"
#include "core/text_encoding.h"
#include "plugins/app/bundle_type.h"

namespace quorvel::plugins::app {

namespace {

// An event name argument. Names are written into scripts between single quotes, and none of the
// characters allowed here can end that literal.
struct EventName {
    std::string text;
};

}

}

namespace quorvel::bridge {

// Has to be declared ahead of setUp, whose handlers take an EventName parameter and so make the
// argument reader use this specialization.
template<>
struct ArgumentType<plugins::app::EventName> {
    static Result<plugins::app::EventName> read(nlohmann::json const& value)
    {
        if (!value.is_string())
            return fail(invalidTypeMessage(value, "a string"));
        // get_ref throws on a value of another type, so the string check has to come first.
        auto const& text = value.get_ref<std::string const&>();
        if (!isAlphanumericText(text, "-/:_"))
            return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
        return plugins::app::EventName { text };
    }
};

}

namespace quorvel::plugins::app {

AppInfo AppInfo::ofThisBuild()
{
    AppInfo info;
    // Without package information the name and version stay empty, and their commands answer ""
    // rather than null.
    if (auto package = buildPackageInfo()) {
        info.name = package->name;
        info.version = package->version.toString();
    }
    info.identifier = kBundleIdentifier;
    info.shellVersion = QUORVEL_SHELL_VERSION;
    info.bundleType = currentBundleType();
    return info;
}

AppPlugin::AppPlugin(AppInfo info)
    : m_info(std::move(info))
{
}

std::string const& AppPlugin::name() const
{
    // Static, because the caller receives a reference that must outlive the call.
    static std::string const name = "app";
    return name;
}

void AppPlugin::setUp(bridge::PluginSetup& setup)
{
    using bridge::CommandAnswer;
    using bridge::Invocation;
    using bridge::keys;
    using bridge::kNoArguments;
    // The listener commands capture the host by reference, so it must outlive them.
    auto& host = setup.host();
    // The inner lambda holds its own copy of the value, so a command does not reach back into
    // m_info when it runs.
    auto const answer = [](auto value) { return [value]() -> CommandAnswer { return nlohmann::json(value); }; };
    setup.commands()
        .add("version", kNoArguments, answer(m_info.version))
        .add("name", kNoArguments, answer(m_info.name))
        .add("identifier", kNoArguments, answer(m_info.identifier))
        .add("shell_version", kNoArguments, answer(m_info.shellVersion))
        .add("bundle_type", kNoArguments, [type = m_info.bundleType]() -> CommandAnswer {
            // Both branches are spelled as json so that the conditional has one type; a page sees
            // null when there is no bundle type.
            return type ? nlohmann::json(*type) : nlohmann::json(nullptr);
        })
        .add("register_listener", keys("event", "handler"), [&host](Invocation& call, EventName event, std::uint32_t handler) {
            bridge::EventTarget const application { bridge::EventTarget::Kind::App, {} };
            auto const id = host.listenToEvent(call.webView, event.text, application, handler);
            if (!id)
                return call.resolver.reject(id.error().message);
            call.resolver.resolve(*id);
        })
        .add("remove_listener", keys("event", "eventId"), [&host](Invocation& call, EventName event, std::uint32_t id) {
            // The label comes from the call, so the page passes just the event and the identifier
            // it was given.
            host.unlistenFromEvent(call.webView.webViewLabel, event.text, id);
            call.resolver.resolve(nullptr);
        });
}

}
