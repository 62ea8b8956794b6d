/*
 * Checks how a navigation is decided by an application hook and a list of plugins, and in which
 * order page-load events are delivered to them. Each RecordingPlugin appends a line per call to a
 * log owned by the test, and plugins of one list share that log. Comparing it shows who was asked
 * and in what order, which the decision alone would not reveal.
 */
#include "shell/navigation.h"

#include <gtest/gtest.h>

namespace quorvel::shell {
namespace {

// A plugin that records what it was asked and denies addresses containing its `denies` text.
class RecordingPlugin final : public bridge::Plugin {
public:
    // The log is kept by reference, so it must outlive the plugin; the tests declare it before the
    // plugin list. An empty `denies` makes a plugin that allows everything.
    RecordingPlugin(std::string name, std::string denies, std::vector<std::string>& log)
        : m_name(std::move(name))
        , m_denies(std::move(denies))
        , m_log(log)
    {
    }

    std::string const& name() const override { return m_name; }
    void setUp(bridge::PluginSetup&) override { }

    NavigationVerdict onNavigation(WebViewIdentity const& webView, Url const& url) override
    {
        m_log.push_back(m_name + " " + webView.webViewLabel + " " + url.serialized());
        // The emptiness check is needed because find("") matches at position 0, which would turn
        // an allowing plugin into one that denies every address.
        bool const deny = !m_denies.empty() && url.serialized().find(m_denies) != std::string::npos;
        return deny ? NavigationVerdict::Deny : NavigationVerdict::Allow;
    }

    void onPageLoad(WebViewIdentity const&, PageLoadEvent event, std::string const& url) override
    {
        m_log.push_back(m_name + (event == PageLoadEvent::Started ? " started " : " finished ") + url);
    }

private:
    std::string m_name;
    std::string m_denies;
    std::vector<std::string>& m_log;
};

WebViewIdentity const kMain { .windowLabel = "main", .webViewLabel = "main" };

TEST(NavigationTest, CompositeDecision)
{
    // `asked` lists the log lines expected from the plugins. It is empty where the outcome is
    // settled before any plugin is reached.
    struct Case {
        char const* what;
        char const* url;
        bool applicationHookDenies;
        bool webViewKnown;
        NavigationDecision expected;
        std::vector<std::string> asked;
    };
    // The rows fix the precedence. A denial by "second" ends the search, so "third" leaves no
    // line. Addresses that do not parse are allowed even though the hook would deny, so the hook
    // has no say in them. An unknown web view is allowed without asking the plugins, although
    // "second" would deny that address.
    std::vector<Case> const cases {
        { "every plugin allows", "https://chat.example.test/room", false, true, NavigationDecision::Allow,
            { "first main https://chat.example.test/room", "second main https://chat.example.test/room", "third main https://chat.example.test/room" } },
        { "another origin", "https://elsewhere.example/", false, true, NavigationDecision::Allow,
            { "first main https://elsewhere.example/", "second main https://elsewhere.example/", "third main https://elsewhere.example/" } },
        { "the first denial wins", "https://chat.example.test/second-denies", false, true, NavigationDecision::Deny,
            { "first main https://chat.example.test/second-denies", "second main https://chat.example.test/second-denies" } },
        { "unparsable address", "not a url", true, true, NavigationDecision::Allow, {} },
        { "empty address", "", true, true, NavigationDecision::Allow, {} },
        { "application hook denies first", "https://chat.example.test/second-denies", true, true, NavigationDecision::Deny, {} },
        { "web view no longer known", "https://chat.example.test/second-denies", false, false, NavigationDecision::Allow, {} },
    };
    for (auto const& c : cases) {
        // A new log and new plugins for each row, so lines from one case cannot leak into the
        // next.
        std::vector<std::string> asked;
        PluginList const plugins {
            std::make_shared<RecordingPlugin>("first", "", asked),
            std::make_shared<RecordingPlugin>("second", "second-denies", asked),
            std::make_shared<RecordingPlugin>("third", "", asked),
        };
        NavigationHook const hook = [&](WebViewIdentity const&, Url const&) {
            return c.applicationHookDenies ? NavigationVerdict::Deny : NavigationVerdict::Allow;
        };
        EXPECT_EQ(compositeNavigationDecision(c.url, kMain, hook, c.webViewKnown, plugins), c.expected) << c.what;
        EXPECT_EQ(asked, c.asked) << c.what;
    }
}

// The empty hook and plugin list must be accepted as they are. "::" joins the addresses as one
// that is not a usable URL.
TEST(NavigationTest, WithoutHooksOrPluginsEveryAddressIsAllowed)
{
    for (char const* url : { "https://chat.example.test/", "quorvel://localhost/index.html", "data:text/html,x", "about:blank", "::" })
        EXPECT_EQ(compositeNavigationDecision(url, kMain, {}, true, {}), NavigationDecision::Allow) << url;
}

TEST(NavigationTest, PageLoadsReachTheApplicationHookThenThePluginsInOrder)
{
    std::vector<std::string> log;
    PluginList const plugins {
        std::make_shared<RecordingPlugin>("first", "", log),
        std::make_shared<RecordingPlugin>("second", "", log),
    };
    PageLoadHook const hook = [&](WebViewIdentity const& webView, PageLoadEvent event, std::string const& url) {
        log.push_back("application " + webView.windowLabel + (event == PageLoadEvent::Started ? " started " : " finished ") + url);
    };
    notifyPageLoad(kMain, PageLoadEvent::Started, "https://chat.example.test/", hook, plugins);
    // The hook is left empty for the second event, so the expected log has an application line for
    // "started" and none for "finished", while both plugins still hear of each.
    notifyPageLoad(kMain, PageLoadEvent::Finished, "https://chat.example.test/", {}, plugins);
    EXPECT_EQ(log, (std::vector<std::string> {
                       "application main started https://chat.example.test/",
                       "first started https://chat.example.test/",
                       "second started https://chat.example.test/",
                       "first finished https://chat.example.test/",
                       "second finished https://chat.example.test/",
                   }));
}

}
}
