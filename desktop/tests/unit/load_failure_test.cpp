/*
 * Checks what the shell does when a page fails to load: which response each kind of error gets,
 * and the HTML of the two pages shown in its place. The page tests start with escaping and
 * placeholder filling, then search whole generated pages for tokens, nonces and escaped text. A
 * fixed nonce source makes the output predictable. The last test compares the tokens with the page
 * and style sheet texts, which have to change together with the code that writes them.
 */
#include "shell/load_failure.h"
#include "shell/load_failure_page.h"
#include "shell/load_failure_pages.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace quorvel::shell {
namespace {

// Counts matches that do not overlap, going on after the end of each: "aa" is found once in "aaa".
// The part must not be empty, or the search would stay at the same position for ever.
std::size_t occurrences(std::string const& text, std::string const& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Passed to the page functions as their source of nonces, so the tests can look for 4242 in the
// result.
std::uint64_t fixedNonce()
{
    return 4242;
}

TEST(LoadFailureTest, ResponseForEachKindOfFailure)
{
    struct Case {
        // Failures that leave the current page in place come first below. A failed secure
        // connection gets a page of its own, and the remaining kinds, Other included, share the
        // unreachable page.
        LoadErrorKind kind;
        LoadFailureResponse expected;
    };
    Case const cases[] {
        { LoadErrorKind::Cancelled, LoadFailureResponse::KeepPage },
        { LoadErrorKind::CannotShow, LoadFailureResponse::KeepPage },
        { LoadErrorKind::InterruptedByPolicy, LoadFailureResponse::KeepPage },
        { LoadErrorKind::NameNotResolved, LoadFailureResponse::ShowUnreachablePage },
        { LoadErrorKind::ConnectionRefused, LoadFailureResponse::ShowUnreachablePage },
        { LoadErrorKind::ConnectionLost, LoadFailureResponse::ShowUnreachablePage },
        { LoadErrorKind::TimedOut, LoadFailureResponse::ShowUnreachablePage },
        { LoadErrorKind::NetworkUnreachable, LoadFailureResponse::ShowUnreachablePage },
        { LoadErrorKind::Other, LoadFailureResponse::ShowUnreachablePage },
        { LoadErrorKind::SecureConnectionFailed, LoadFailureResponse::ShowNotSecurePage },
    };
    for (auto const& c : cases)
        EXPECT_EQ(loadFailureResponse(c.kind), c.expected) << static_cast<int>(c.kind);
}

TEST(LoadFailurePageTest, EscapesTextForContentAndQuotedAttributes)
{
    struct Case {
        // The ampersand is escaped even in text that already looks escaped, so "&lt;" is shown
        // literally. A zero byte and a byte that is not valid UTF-8 each become U+FFFD, while the
        // two bytes of a valid "é" pass unchanged. The input with the zero byte needs an explicit
        // length, since a plain literal would end there.
        std::string input;
        std::string expected;
    };
    Case const cases[] {
        { "https://chat.example/room", "https://chat.example/room" },
        { "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;" },
        { "a&b", "a&amp;b" },
        { "&lt;b&gt;", "&amp;lt;b&amp;gt;" },
        { "\"x\" 'y'", "&quot;x&quot; &#39;y&#39;" },
        { std::string("a\0b", 3), "a\xEF\xBF\xBD" "b" },
        { "caf\xC3\xA9", "caf\xC3\xA9" },
        { "bad \xFF byte", "bad \xEF\xBF\xBD byte" },
        { "{{address}}", "{{address}}" },
        { "", "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(escapeHtml(c.input), c.expected) << c.input;
}

TEST(LoadFailurePageTest, FillsPlaceholdersInOnePass)
{
    // The value of "a" contains the placeholder for "b" on purpose. One pass gives "<{{b}}>",
    // while filling again over the result would give "<B>" and let inserted text pull in other
    // values.
    std::array<std::pair<std::string_view, std::string>, 2> const values { {
        { "a", "<{{b}}>" },
        { "b", "B" },
    } };
    struct Case {
        // Unknown names and unclosed braces stay as they are. In "{{ {{b}}" the stray opening is
        // kept and the placeholder after it is still filled.
        char const* page;
        char const* expected;
    };
    Case const cases[] {
        { "{{a}} {{b}}", "<{{b}}> B" },
        { "{{b}}{{b}}", "BB" },
        { "{{unknown}} {{b}}", "{{unknown}} B" },
        { "{{ {{b}}", "{{ B" },
        { "{{b", "{{b" },
        { "no placeholders", "no placeholders" },
        { "", "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(fillPlaceholders(c.page, values), c.expected) << c.page;
}

// Whatever the address and the engine's message hold, the page keeps its own script and style,
// each under the nonce its policy names, and shows them only as text.
TEST(LoadFailurePageTest, AddressesAndMessagesAreShownAsText)
{
    // The texts try tags, a closing quote, a script tag carrying the right nonce, the page's own
    // placeholders and bytes that are not text. The last one is given its length, 20 characters of
    // address plus two bytes, because it contains a zero byte.
    std::string const hostile[] {
        "http://chat.example/<script>alert(1)</script>",
        "http://chat.example/\"><img src=x onerror=alert(1)>",
        "http://chat.example/?q=</p></main><script nonce=\"4242\">evil()</script>",
        "http://chat.example/{{nonce}}{{style}}",
        std::string("http://chat.example/\0\xFF", 22),
    };
    std::vector<CertificateProblem> const problems { CertificateProblem::Expired };
    for (auto const& text : hostile) {
        // The same text is passed as address and as message, so both places are covered for both
        // pages.
        for (auto const& page : { unreachablePage(text, LoadErrorKind::ConnectionRefused, NetworkState::Online, text, fixedNonce),
                 notSecurePage(text, problems, text, fixedNonce) }) {
            SCOPED_TRACE(text);
            EXPECT_EQ(occurrences(page, "<script"), 1u);
            // Together with the count above, this means that the only script tag is the one with
            // the nonce. The text that brings its own copy of the tag would raise the count to two
            // if it were not escaped.
            EXPECT_EQ(occurrences(page, "<script nonce=\"4242\">"), 1u);
            EXPECT_EQ(occurrences(page, "<style nonce=\"4242\">"), 1u);
            EXPECT_EQ(occurrences(page, "script-src 'nonce-4242'"), 1u);
            EXPECT_EQ(occurrences(page, "<img"), 0u);
            EXPECT_EQ(occurrences(page, escapeHtml(text)), 2u) << "the address and the message, each escaped";
            // escapeHtml() leaves braces alone, so an address holding "{{nonce}}" shows it twice,
            // once in each place, and it must not be filled in. For the other texts no such
            // placeholder may remain.
            EXPECT_EQ(occurrences(page, "{{nonce}}"), escapeHtml(text).find("{{nonce}}") == std::string::npos ? 0u : 2u);
        }
    }
}

TEST(LoadFailurePageTest, LongAddressesAndMessagesAreCutAtACharacterBoundary)
{
    struct Case {
        // Lengths are in bytes. The third text is one byte over the limit and ends in a two-byte
        // "é" that straddles it, so cutting exactly at the limit would leave half a character.
        std::string text;
        std::size_t limit;
        bool cut;
    };
    Case const cases[] {
        { std::string(kMaxShownAddressLength, 'a'), kMaxShownAddressLength, false },
        { std::string(kMaxShownAddressLength + 1, 'a'), kMaxShownAddressLength, true },
        { std::string(kMaxShownAddressLength - 1, 'a') + "\xC3\xA9", kMaxShownAddressLength, true },
        { std::string(2'000'000, '<'), kMaxShownAddressLength, true },
    };
    for (auto const& c : cases) {
        auto const page = unreachablePage(c.text, LoadErrorKind::Other, NetworkState::Online, "", fixedNonce);
        // 13 is the length of the searched text, so the position is that of the first character of
        // the address.
        auto const start = page.find("id=\"address\">") + 13;
        auto const shown = page.substr(start, page.find("</p>", start) - start);
        EXPECT_EQ(shown.ends_with("…"), c.cut) << c.text.size();
        // Escaping makes the shown text longer than the limit: each '<' takes four bytes as
        // "&lt;". Five bytes for each byte of the limit, plus the ellipsis, covers the texts used
        // here.
        EXPECT_LE(shown.size(), 5 * c.limit + std::string("…").size());
        EXPECT_EQ(shown.find("\xC3</p>"), std::string::npos);
        if (c.cut) {
            // 0xC3 is the first byte of "é", so finding it just before the ellipsis would mean
            // that the character had been split.
            EXPECT_FALSE(shown.substr(0, shown.size() - std::string("…").size()).ends_with("\xC3"));
        }
    }
}

TEST(LoadFailurePageTest, UnreachablePageNamesTheNetworkStateAndTheCause)
{
    struct Case {
        LoadErrorKind cause;
        NetworkState network;
        char const* expected;
    };
    Case const cases[] {
        { LoadErrorKind::NameNotResolved, NetworkState::Offline, "data-network=\"offline\" data-cause=\"name-not-resolved\"" },
        { LoadErrorKind::ConnectionRefused, NetworkState::Online, "data-network=\"online\" data-cause=\"connection-refused\"" },
        { LoadErrorKind::ConnectionLost, NetworkState::Online, "data-network=\"online\" data-cause=\"connection-lost\"" },
        { LoadErrorKind::TimedOut, NetworkState::Online, "data-network=\"online\" data-cause=\"timed-out\"" },
        { LoadErrorKind::NetworkUnreachable, NetworkState::Offline, "data-network=\"offline\" data-cause=\"network-unreachable\"" },
        { LoadErrorKind::Other, NetworkState::Online, "data-network=\"online\" data-cause=\"other\"" },
    };
    for (auto const& c : cases) {
        auto const page = unreachablePage("http://chat.example/", c.cause, c.network, "", fixedNonce);
        EXPECT_NE(page.find(c.expected), std::string::npos) << c.expected;
        // The address and message passed here contain no braces, so any left over would be a
        // placeholder of the page that was not filled.
        EXPECT_EQ(page.find("{{"), std::string::npos);
        EXPECT_NE(page.find(">Try again</button>"), std::string::npos);
    }
}

TEST(LoadFailurePageTest, NotSecurePageListsTheCertificateProblems)
{
    struct Case {
        // An empty list is written as "handshake-failed". Otherwise the tokens are separated by
        // spaces in the order given.
        std::vector<CertificateProblem> problems;
        char const* expected;
    };
    Case const cases[] {
        { {}, "data-problems=\"handshake-failed\"" },
        { { CertificateProblem::UnknownAuthority }, "data-problems=\"unknown-authority\"" },
        { { CertificateProblem::UnknownAuthority, CertificateProblem::WrongAddress }, "data-problems=\"unknown-authority wrong-address\"" },
        { { CertificateProblem::NotYetValid, CertificateProblem::Expired, CertificateProblem::Revoked,
              CertificateProblem::InsecureAlgorithm, CertificateProblem::Unverifiable },
            "data-problems=\"not-yet-valid expired revoked insecure-algorithm unverifiable\"" },
    };
    for (auto const& c : cases) {
        auto const page = notSecurePage("https://chat.example/", c.problems, "", fixedNonce);
        EXPECT_NE(page.find(c.expected), std::string::npos) << c.expected;
        EXPECT_EQ(page.find("{{"), std::string::npos);
    }
}

// Every token the code can write has its text in the page and a rule in the style sheet that
// shows it; a token without either would leave the page without its explanation.
TEST(LoadFailurePageTest, EveryTokenHasItsTextAndItsRule)
{
    std::string const style = pages::kLoadFailureStyle;
    std::string const unreachable = pages::kUnreachablePage;
    std::string const notSecure = pages::kNotSecurePage;
    // These are the kinds that lead to the unreachable page. The list is written by hand, so a new
    // kind is checked only once it is added here.
    for (auto const kind : { LoadErrorKind::NameNotResolved, LoadErrorKind::ConnectionRefused, LoadErrorKind::ConnectionLost,
             LoadErrorKind::TimedOut, LoadErrorKind::NetworkUnreachable, LoadErrorKind::Other }) {
        std::string const token(causeToken(kind));
        EXPECT_EQ(occurrences(unreachable, "class=\"cause cause-" + token + "\""), 1u) << token;
        EXPECT_EQ(occurrences(style, "html[data-cause=\"" + token + "\"] .cause-" + token), 1u) << token;
    }
    // This token has no CertificateProblem of its own, as it stands for an empty list, so it is
    // added as text.
    std::vector<std::string> problemTokens { "handshake-failed" };
    for (auto const problem : { CertificateProblem::UnknownAuthority, CertificateProblem::WrongAddress, CertificateProblem::NotYetValid,
             CertificateProblem::Expired, CertificateProblem::Revoked, CertificateProblem::InsecureAlgorithm, CertificateProblem::Unverifiable })
        problemTokens.emplace_back(problemToken(problem));
    for (auto const& token : problemTokens) {
        EXPECT_EQ(occurrences(notSecure, "class=\"problem problem-" + token + "\""), 1u) << token;
        // The ~= selector matches one word of a list separated by spaces, so several problems can
        // be shown together. The cause is a single token, and its rule uses plain equality.
        EXPECT_EQ(occurrences(style, "html[data-problems~=\"" + token + "\"] .problem-" + token), 1u) << token;
    }
    for (auto const* network : { "offline", "online" })
        EXPECT_EQ(occurrences(style, std::string("html[data-network=\"") + network + "\"] .when-" + network), 1u) << network;
}

}
}
