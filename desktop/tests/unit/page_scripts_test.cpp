/*
 * Checks the text of the JavaScript that the bridge and two plugins supply to pages; the scripts
 * are searched or compared as strings and not run. Templates mark their gaps as names between
 * pairs of @@, and renderPageScript fills them from a list given by the caller and from reserved
 * names such as BRIDGE. The tests pin one script exactly, look for leftover markers in the
 * finished scripts, check where the invoke key appears, and fix the rules of the renderer itself.
 */
#include "bridge/ipc/page_scripts.h"
#include "plugins/webview/page_scripts.h"
#include "plugins/window/page_scripts.h"

#include <gtest/gtest.h>

namespace quorvel::bridge {

TEST(PageScripts, WindowIpcObjectIsTheExactText)
{
    std::string const expected = "Object.defineProperty(window, 'ipc', {\n"
                                 "  value: Object.freeze({postMessage: function(s) {window.webkit.messageHandlers.ipc.postMessage(s);}})\n"
                                 "});";
    EXPECT_EQ(ipcObjectScript(), expected);
}

TEST(PageScripts, EveryPlaceholderIsSubstituted)
{
    auto const key = *InvokeKey::generate();
    std::string const scripts[] = {
        ipcObjectScript(),
        bridgeObjectScript(),
        invokeScript(key),
        metadataScript({ "main", "a \"label\"" }),
        mainBridgeScript(false),
        mainBridgeScript(true),
        renderPageScript(plugins::webview::pageScript("print")),
        renderPageScript(plugins::window::pageScript("drag_regions")),
        zoomShortcutScript(),
        channelFetchScript(1, 2, 3),
    };
    for (auto const& script : scripts) {
        EXPECT_FALSE(script.empty());
        // The renderer leaves a marker it does not know in place, so a misspelt placeholder in a
        // template shows up here as a surviving @@.
        EXPECT_EQ(script.find("@@"), std::string::npos) << script;
    }
    EXPECT_NE(bridgeObjectScript().find("'__QUORVEL__'"), std::string::npos);
    // The label's own quotes must arrive escaped, or they would end the JavaScript string literal
    // early.
    EXPECT_NE(metadataScript({ "main", "a \"label\"" }).find("label: \"a \\\"label\\\"\""), std::string::npos);
    EXPECT_NE(mainBridgeScript(true).find("Object.freeze(Object.prototype)"), std::string::npos);
    // With the line above, this shows that the flag alone decides whether the freeze is emitted.
    EXPECT_EQ(mainBridgeScript(false).find("Object.freeze(Object.prototype)"), std::string::npos);
}

TEST(PageScripts, OnlyTheTransportHoldsTheKeyAndOnlyInItsClosure)
{
    auto const key = *InvokeKey::generate();
    auto const transport = invokeScript(key);
    EXPECT_NE(transport.find("const invokeKey = \"" + key.text() + "\";"), std::string::npos);
    // The first and last positions agree only if the key occurs once; the check above has already
    // ruled out its absence, where both would be npos.
    EXPECT_EQ(transport.find(key.text()), transport.rfind(key.text()));
    for (auto const& other : { ipcObjectScript(), bridgeObjectScript(), metadataScript({ "main", "main" }), mainBridgeScript(false) })
        EXPECT_EQ(other.find(key.text()), std::string::npos);
}

TEST(PageScripts, PluginScriptsUseTheReservedNamesAndTheirCommands)
{
    struct Case {
        std::string script;
        std::vector<std::string> contains;
    };
    // The channel case uses the largest 32-bit and 64-bit unsigned values. The 64-bit id has to
    // travel as a quoted string, since a JavaScript number holds integers exactly only up to 2^53.
    Case const cases[] = {
        { renderPageScript(plugins::webview::pageScript("print")),
            { "window.print = function () {", "window['__QUORVEL__'].invoke('plugin:webview|print')" } },
        { renderPageScript(plugins::window::pageScript("drag_regions")),
            { "const attribute = 'data-quorvel-drag-region';", "'plugin:window|' + command", "'start_dragging'", "'internal_toggle_maximize'" } },
        { zoomShortcutScript(), { "'plugin:webview|set_webview_zoom', { value: level }" } },
        { channelFetchScript(4294967295u, 18446744073709551615u, 12),
            { "invoke('plugin:__channel__|fetch', null, { headers: { 'Quorvel-Channel-Id': '18446744073709551615' } })",
                "bridge.runCallback(channel, { message: response, index: 12 })", "(window['__QUORVEL__'], 4294967295);",
                "bridge.callbacks.has(channel) ? console.error(error) : bridge.runCallback(channel, null)" } },
    };
    for (auto const& [script, contains] : cases) {
        for (auto const& text : contains)
            EXPECT_NE(script.find(text), std::string::npos) << text << "\n in \n" << script;
    }
}

TEST(PageScripts, RenderingFillsPlaceholdersInOnePass)
{
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // Markers may touch, as in the second row. A @@ that opens no known name stays as text and the
    // scan goes on behind it, so "@@ @@A@@" still gives "@@ 1".
    Case const cases[] = {
        { "f(@@A@@, @@B@@)", "f(1, two)" },
        { "@@A@@@@A@@", "11" },
        { "window['@@BRIDGE@@']", "window['__QUORVEL__']" },
        { "no placeholders", "no placeholders" },
        { "", "" },
        { "@@UNKNOWN@@ @@A@@", "@@UNKNOWN@@ 1" },
        { "@@ @@A@@", "@@ 1" },
        { "trailing @@", "trailing @@" },
        { "@@A", "@@A" },
        // A value is never searched again: neither C's placeholder text nor a reserved name in D.
        { "@@B@@ then @@C@@", "two then @@A@@" },
        { "@@D@@", "payload @@BRIDGE@@ @@A@@" },
    };
    for (auto const& [text, expected] : cases) {
        // BRIDGE is absent from this list, yet its row is filled: reserved names come from the
        // renderer.
        auto const rendered = renderPageScript(text, { { "@@A@@", "1" }, { "@@B@@", "two" }, { "@@C@@", "@@A@@" },
                                                       { "@@D@@", "payload @@BRIDGE@@ @@A@@" } });
        EXPECT_EQ(rendered, expected) << text;
    }
}

}
