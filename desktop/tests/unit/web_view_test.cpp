#include "shell/web_view.h"

#include <gtest/gtest.h>

namespace quorvel::shell {
namespace {

class RecordingNativeWebView final : public NativeWebView {
public:
    void evaluateScript(std::string const& script) override { log.push_back("eval " + script); }
    bridge::LogicalRect bounds() override { return {}; }
    double scaleFactor() override { return 1; }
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

TEST(WebViewTest, WithoutANavigationHandlerEveryNavigationIsAllowed)
{
    WebView webView("main", "main");
    for (char const* url : { "https://chat.example.test/", "https://elsewhere.example/", "quorvel://localhost/", "not a url" })
        EXPECT_EQ(webView.decideNavigation(url), NavigationDecision::Allow) << url;
}

TEST(WebViewTest, NavigationsGoToTheNavigationHandler)
{
    WebView webView("main", "main");
    std::vector<std::string> asked;
    webView.setNavigationHandler([&](std::string const& url) {
        asked.push_back(url);
        return url.starts_with("https://blocked.example/") ? NavigationDecision::Deny : NavigationDecision::Allow;
    });
    EXPECT_EQ(webView.decideNavigation("https://chat.example.test/"), NavigationDecision::Allow);
    EXPECT_EQ(webView.decideNavigation("https://blocked.example/x"), NavigationDecision::Deny);
    EXPECT_EQ(asked, (std::vector<std::string> { "https://chat.example.test/", "https://blocked.example/x" }));
}

TEST(WebViewTest, EveryDownloadIsCancelled)
{
    WebView webView("main", "main");
    for (char const* url : { "https://chat.example.test/file.zip", "blob:https://chat.example.test/1", "data:text/plain,x", "" })
        EXPECT_EQ(webView.decideDownload(url), DownloadDecision::Cancel) << url;
}

TEST(WebViewTest, FileChooserFollowsTheInputAndNeverFilters)
{
    struct Case {
        FileChooserRequest request;
        FileChooserSelection selection;
        bool multiple;
    };
    std::vector<Case> const cases {
        { { .allowsMultiple = false, .allowsDirectories = false, .acceptedTypes = {} }, FileChooserSelection::Files, false },
        { { .allowsMultiple = true, .allowsDirectories = false, .acceptedTypes = { "image/png", "image/*" } }, FileChooserSelection::Files, true },
        { { .allowsMultiple = false, .allowsDirectories = true, .acceptedTypes = { "" } }, FileChooserSelection::Folders, false },
        { { .allowsMultiple = true, .allowsDirectories = true, .acceptedTypes = { "application/x-unknown", "not a type" } }, FileChooserSelection::Folders, true },
    };
    WebView webView("main", "main");
    for (auto const& c : cases) {
        auto const options = webView.fileChooserOptions(c.request);
        EXPECT_EQ(options.selection, c.selection);
        EXPECT_EQ(options.multiple, c.multiple);
    }
}

TEST(WebViewTest, DragsGoToTheDragHandlerOrOnToTheEngineWithoutOne)
{
    WebView webView("main", "main");
    DragEvent const drop { .phase = DragPhase::Drop, .paths = { "/home/user/a file.txt" }, .x = 10, .y = 20 };
    EXPECT_EQ(webView.handleDrag(drop), DragDisposition::PassedOn);

    std::vector<DragPhase> seen;
    webView.setDragDropHandler([&](DragEvent const& event) {
        seen.push_back(event.phase);
        return DragDisposition::Consumed;
    });
    EXPECT_EQ(webView.handleDrag({ .phase = DragPhase::Enter, .paths = {}, .x = 1, .y = 2 }), DragDisposition::Consumed);
    EXPECT_EQ(webView.handleDrag(drop), DragDisposition::Consumed);
    EXPECT_EQ(seen, (std::vector<DragPhase> { DragPhase::Enter, DragPhase::Drop }));
}

}
}
