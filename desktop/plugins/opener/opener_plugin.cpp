/*
 * Registers the opener's commands with the bridge and connects them to the code that opens or
 * reveals things. setUp gathers the launcher programs, the dot rule and the session's directories
 * into one constant state that all handlers share. The open commands move to a worker, read their
 * scope there and settle the call's resolver with the outcome, whereas reveal_item_in_dir passes a
 * callback to revealItems. A failure to read the scope is answered as an error before anything is
 * opened.
 */
#include "plugins/opener/opener_plugin.h"

#include "bridge/ipc/page_scripts.h"
#include "core/configuration.h"
#include "plugins/opener/opener_scope.h"
#include "plugins/opener/page_scripts.h"
#include "plugins/opener/reveal.h"

namespace quorvel::plugins::opener {

// What every task of the plugin reads; fixed when the plugin is set up.
struct OpenerPlugin::State {
    // Not owned: the host must outlive the handlers and tasks that use it.
    bridge::PluginHost* host;
    LauncherPrograms launcher;
    LeadingDot leadingDot;
    BaseDirectories directories;
};

namespace {

constexpr char kPluginName[] = "opener";

// The invocation's command scope, then the plugin's global scope. The authority keeps the
// converted entries, so the base directories are resolved once, when an entry is first read.
Result<OpenerScope> scopeOf(bridge::AccessGrants const& grants, std::shared_ptr<bridge::AccessAuthority const> const& access,
    BaseDirectories const& directories)
{
    // Without an authority there are no entries to read, so the scope is a default one.
    if (!access)
        return OpenerScope {};
    auto const read = [&directories](nlohmann::json const& value) { return readScopeEntry(value, directories); };
    auto command = access->commandScope<ScopeEntry>(grants, read);
    if (!command)
        return std::unexpected(command.error());
    auto global = access->globalScope<ScopeEntry>(kPluginName, read);
    if (!global)
        return std::unexpected(global.error());
    return combineScopes(*command, **global);
}

bridge::CommandAnswer answer(Result<void> const& done)
{
    if (!done)
        return std::unexpected(done.error());
    // Success carries no value, so the page receives null.
    return nullptr;
}

}

OpenerPlugin::OpenerPlugin(OpenerSettings settings)
    : m_settings(std::move(settings))
{
}

std::string const& OpenerPlugin::name() const
{
    // Static because the method returns a reference, which must stay valid after the call.
    static std::string const name = kPluginName;
    return name;
}

void OpenerPlugin::setUp(bridge::PluginSetup& setup)
{
    auto& host = setup.host();
    // An absent setting counts as true, the stricter choice.
    bool const literalDot = m_settings.requireLiteralLeadingDot.value_or(true);
    // Must be assigned before the commands are added, because each handler copies the pointer at
    // that moment. Those copies keep the state alive for a task that is still running when the
    // plugin is gone.
    m_state = std::make_shared<State const>(State {
        .host = &host,
        .launcher = m_settings.launcher,
        .leadingDot = literalDot ? LeadingDot::OnlyLiteral : LeadingDot::MatchedByWildcards,
        .directories = BaseDirectories::ofSession(kBundleIdentifier),
    });

    using bridge::Invocation;
    using bridge::keys;
    setup.commands()
        .add("open_url", keys("url", "with"), [state = m_state](Invocation& call, std::string url, std::optional<std::string> with) {
            // The task takes its own copies of what it needs from the call, which is only a
            // reference here and need not last until a worker runs. The lambda is mutable so that
            // it can move or settle what it captured.
            state->host->runOnWorker([state, url = std::move(url), with = std::move(with), grants = call.grants, access = call.access,
                                         resolver = call.resolver]() mutable {
                auto scope = scopeOf(grants, access, state->directories);
                // Returning here keeps the resolver from being settled a second time below.
                if (!scope)
                    return resolver.settle(std::unexpected(scope.error()));
                resolver.settle(answer(openUrl(*scope, url, with, state->launcher)));
            });
        })
        .add("open_path", keys("path", "with"), [state = m_state](Invocation& call, std::string path, std::optional<std::string> with) {
            state->host->runOnWorker([state, path = std::move(path), with = std::move(with), grants = call.grants, access = call.access,
                                         resolver = call.resolver]() mutable {
                auto scope = scopeOf(grants, access, state->directories);
                if (!scope)
                    return resolver.settle(std::unexpected(scope.error()));
                // The dot rule goes only to open_path, since it concerns file names and not URLs.
                resolver.settle(answer(openPath(*scope, path, with, state->leadingDot, state->launcher)));
            });
        })
        .add("reveal_item_in_dir", keys("paths"), [state = m_state](Invocation& call, std::vector<std::string> paths) {
            // Whatever Revealed reports is dropped: the page learns only that the call succeeded,
            // or the error.
            revealItems(*state->host, std::move(paths), state->launcher, [resolver = call.resolver](Result<Revealed> revealed) mutable {
                if (!revealed)
                    return resolver.settle(std::unexpected(revealed.error()));
                resolver.resolve(nullptr);
            });
        });

    // The script is added only on request; otherwise link clicks are left to the web view.
    if (m_settings.linkClicks == LinkClicks::TakenOver)
        setup.addPageScript(bridge::renderPageScript(pageScript("link_click")));
}

}
