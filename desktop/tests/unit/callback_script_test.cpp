/*
 * Pins the exact script text that brings a command's answer back to the page. Answers are written
 * as JavaScript literals, except that objects and arrays above a size threshold are passed as a
 * quoted string to JSON.parse, unless that form would reach a length limit.
 */
#include "bridge/ipc/callback_script.h"

#include <gtest/gtest.h>

namespace quorvel::bridge {

TEST(CallbackScript, AnswersEachKindWithItsCallback)
{
    struct Case {
        InvokeResponse response;
        std::string script;
    };
    Case const cases[] = {
        { JsonSuccess { "\"Hello\"" }, "window.__QUORVEL__.runCallback(11, \"Hello\")" },
        { JsonSuccess { "null" }, "window.__QUORVEL__.runCallback(11, null)" },
        { BytesSuccess { { 0, 1, 255 } }, "window.__QUORVEL__.runCallback(11, [0,1,255])" },
        { BytesSuccess { {} }, "window.__QUORVEL__.runCallback(11, [])" },
        { ErrorAnswer { "\"Command x not found\"" }, "window.__QUORVEL__.runCallback(4294967295, \"Command x not found\")" },
    };
    for (auto const& [response, script] : cases)
        EXPECT_EQ(answerScript(response, 11, 4294967295u), script);
}

TEST(CallbackScript, LargeObjectsAndArraysGoThroughJsonParse)
{
    // Two brackets and two quotes make up the other four bytes, so length must be at least 4.
    auto const padded = [](char open, char close, std::size_t length) {
        std::string text(1, open);
        text += "\"";
        text += std::string(length - 4, 'a');
        text += "\"";
        text += close;
        return text;
    };
    std::string const atThreshold = padded('[', ']', kJsonParseThreshold);
    ASSERT_EQ(atThreshold.size(), kJsonParseThreshold);
    EXPECT_EQ(jsonScriptValue(atThreshold), atThreshold);

    std::string const above = padded('[', ']', kJsonParseThreshold + 1);
    EXPECT_EQ(jsonScriptValue(above), "JSON.parse('" + above + "')");
    std::string const object = "{\"k\":" + padded('[', ']', kJsonParseThreshold) + "}";
    EXPECT_TRUE(jsonScriptValue(object).starts_with("JSON.parse('{"));

    // A long string is not an object or array: left as it is.
    std::string const longString = "\"" + std::string(kJsonParseThreshold + 10, 'b') + "\"";
    EXPECT_EQ(jsonScriptValue(longString), longString);
}

TEST(CallbackScript, JsonParseFormEscapesBackslashesAndQuotes)
{
    // In the quoted form each backslash is doubled and each single quote gains one, while double
    // quotes stay as they are.
    std::string const json = "[\"it's \\\"quoted\\\" \\\\ \\n\"," + std::string(kJsonParseThreshold, ' ') + "1]";
    std::string const expected = "JSON.parse('[\"it\\'s \\\\\"quoted\\\\\" \\\\\\\\ \\\\n\"," + std::string(kJsonParseThreshold, ' ') + "1]')";
    EXPECT_EQ(jsonScriptValue(json), expected);
    // The predicted length has to agree with the text really built, escapes included.
    EXPECT_EQ(jsonParseFormLength(json), expected.size());
}

TEST(CallbackScript, JsonParseFormIsGivenUpAtTheEngineStringLimit)
{
    std::string const json = "[\"'\"" + std::string(kJsonParseThreshold, ' ') + "]";
    std::size_t const formLength = jsonParseFormLength(json);
    // The one apostrophe costs one extra byte and the wrapper 14, so the form is 15 bytes longer
    // than the JSON.
    EXPECT_EQ(formLength, json.size() + 1 + std::string("JSON.parse('')").size());
    EXPECT_TRUE(jsonScriptValue(json, formLength + 1).starts_with("JSON.parse("));
    // The limit is exclusive: a form exactly as long as the limit is already given up for the
    // plain JSON.
    EXPECT_EQ(jsonScriptValue(json, formLength), json);
    EXPECT_EQ(jsonScriptValue(json, formLength - 1), json);
}

}
