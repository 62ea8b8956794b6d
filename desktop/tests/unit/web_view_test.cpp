#include "shell/web_view.h"

#include <gtest/gtest.h>

namespace quorvel::shell {
namespace {

class RecordingNativeWebView final : public NativeWebView {
public:
    void evaluateScript(std::string const& script) override { log.push_back("eval " + script); }
    std::vector<std::string> log;
};

TEST(WebViewTest, ScriptsRequestedBeforeTheFirstCommitRunAfterItInOrder)
{
    RecordingNativeWebView native;
    WebView webView("main", "main");
    webView.setPageLoadHandler([&](PageLoadEvent event, std::string const& url) {
        native.log.push_back(std::string(event == PageLoadEvent::Started ? "started " : "finished ") + url);
    });

    webView.evaluateScript("a");
    webView.attach(native);
    webView.evaluateScript("b");
    EXPECT_TRUE(native.log.empty());

    webView.pageLoadCommitted("https://chat.example.test/");
    webView.evaluateScript("c");
    webView.pageLoadFinished("https://chat.example.test/");
    webView.pageLoadCommitted("https://chat.example.test/next");
    webView.evaluateScript("d");

    EXPECT_EQ(native.log, (std::vector<std::string> {
                              "started https://chat.example.test/",
                              "eval a",
                              "eval b",
                              "eval c",
                              "finished https://chat.example.test/",
                              "started https://chat.example.test/next",
                              "eval d",
                          }));
}

TEST(WebViewTest, EveryNavigationIsAllowed)
{
    WebView webView("main", "main");
    for (char const* url : { "https://chat.example.test/", "https://elsewhere.example/", "quorvel://localhost/", "not a url" })
        EXPECT_EQ(webView.decideNavigation(url), NavigationDecision::Allow) << url;
}

}
}
