/*
 * Checks how a configured content security policy is read, normalized and then extended for one
 * page. Composing replaces nonce placeholders in the HTML and adds the matching nonces, the asset
 * hashes and 'self' to the script and style directives, unless the configuration turns that off.
 * Policy and HTML are two results of the same call and have to agree, so both are compared. Fixed
 * cases use a counting nonce source, and a last test uses the built-in random one.
 */
#include "core/content_security_policy.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(ContentSecurityPolicyTest, ReadsPolicyTextAndMaps)
{
    // Reading tidies the text: runs of spaces and tabs shrink to one space, and empty directives
    // between semicolons vanish. Directives are written sorted by name, so script-src moves ahead
    // of upgrade-insecure-requests, and one without sources is written as its bare name.
    struct Case {
        ContentSecurityPolicy policy;
        char const* text;
    } const cases[] = {
        { std::string("default-src 'self'"), "default-src 'self'" },
        { std::string("  default-src   'none' ;; img-src * data:\t; ; "), "default-src 'none'; img-src * data:" },
        { std::string("upgrade-insecure-requests; script-src 'self'"), "script-src 'self'; upgrade-insecure-requests" },
        // A repeated directive does not override the first, as in browsers.
        { std::string("script-src 'none'; script-src *"), "script-src 'none'" },
        { std::string(""), "" },
        { CspDirectives { { "connect-src", { "ipc:", "https:" } }, { "frame-src", {} } }, "connect-src ipc: https:; frame-src" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(cspText(cspDirectives(c.policy)), c.text) << c.text;
}

// One page to compose: the HTML goes in with placeholders and is expected back with nonces, or
// unchanged where modification is disabled.
struct Composition {
    char const* name;
    ContentSecurityPolicy policy;
    DisableAssetCspModification disable;
    std::vector<CspHash> hashes;
    std::string html;
    std::string expectedPolicy;
    std::string expectedHtml;
};

TEST(ContentSecurityPolicyTest, ComposesThePagePolicy)
{
    std::vector<CspHash> const scriptHash { { CspHashKind::Script, "'sha256-AAA='" } };
    std::vector<CspHash> const bothHashes { { CspHashKind::Script, "'sha256-AAA='" }, { CspHashKind::Style, "'sha256-BBB='" } };
    // The placeholders here and in the next line stand in double quotes, single quotes and no
    // quotes, and all three must be replaced.
    std::string const twoScripts = "<script nonce=\"__QUORVEL_SCRIPT_NONCE__\"></script><script nonce='__QUORVEL_SCRIPT_NONCE__'></script>";
    std::string const scriptAndStyle = "<style nonce=__QUORVEL_STYLE_NONCE__></style><script nonce=__QUORVEL_SCRIPT_NONCE__></script>";

    // Added sources follow the configured ones in a fixed order: 'self' if it is not there yet,
    // then nonces, then hashes. Scripts are numbered before styles even when the style comes first
    // in the page, so there the script gets 1 and the style 2. A disabled directive uses up no
    // nonce: with scripts disabled, the style gets 1 and the script's placeholder stays in the
    // HTML.
    Composition const cases[] = {
        { "hash added after existing sources, 'self' not repeated",
            std::string("default-src 'self'; script-src 'self' https://cdn.example"), false, scriptHash, "<p>",
            "default-src 'self'; script-src 'self' https://cdn.example 'sha256-AAA='", "<p>" },
        { "'self' added at the end of an existing directive",
            std::string("script-src https://cdn.example"), false, scriptHash, "",
            "script-src https://cdn.example 'self' 'sha256-AAA='", "" },
        { "a missing directive is created; each placeholder gets its own nonce",
            CspDirectives { { "default-src", { "'none'" } } }, false, scriptHash, twoScripts,
            "default-src 'none'; script-src 'self' 'nonce-1' 'nonce-2' 'sha256-AAA='",
            "<script nonce=\"1\"></script><script nonce='2'></script>" },
        { "scripts first, then styles",
            std::string("default-src 'self'"), false, bothHashes, scriptAndStyle,
            "default-src 'self'; script-src 'self' 'nonce-1' 'sha256-AAA='; style-src 'self' 'nonce-2' 'sha256-BBB='",
            "<style nonce=2></style><script nonce=1></script>" },
        { "nothing to add leaves the policy as configured",
            std::string("default-src 'self'"), false, {}, "<p>no placeholders</p>",
            "default-src 'self'", "<p>no placeholders</p>" },
        { "modification disabled altogether",
            std::string("default-src 'self'"), true, bothHashes, scriptAndStyle,
            "default-src 'self'", scriptAndStyle },
        { "modification disabled for scripts only",
            std::string("default-src 'self'"), std::vector<std::string> { "script-src" }, bothHashes, scriptAndStyle,
            "default-src 'self'; style-src 'self' 'nonce-1' 'sha256-BBB='",
            "<style nonce=1></style><script nonce=__QUORVEL_SCRIPT_NONCE__></script>" },
        { "modification disabled for styles only",
            std::string("default-src 'self'"), std::vector<std::string> { "style-src" }, bothHashes, scriptAndStyle,
            "default-src 'self'; script-src 'self' 'nonce-1' 'sha256-AAA='",
            "<style nonce=__QUORVEL_STYLE_NONCE__></style><script nonce=1></script>" },
        { "disabling other directives changes nothing",
            std::string("default-src 'self'"), std::vector<std::string> { "img-src" }, scriptHash, "",
            "default-src 'self'; script-src 'self' 'sha256-AAA='", "" },
    };
    for (auto const& c : cases) {
        // Starts again at 1 for each case, so the expected nonces do not depend on the rows
        // before.
        std::uint64_t next = 1;
        // Composing rewrites the HTML in place, so it works on a copy of the const row.
        std::string html = c.html;
        auto const policy = composePagePolicy(c.policy, c.disable, c.hashes, html, [&] { return next++; });
        EXPECT_EQ(policy, c.expectedPolicy) << c.name;
        EXPECT_EQ(html, c.expectedHtml) << c.name;
    }
}

TEST(ContentSecurityPolicyTest, NoncesAreRandomAndWrittenInDecimal)
{
    std::string html = "a __QUORVEL_SCRIPT_NONCE__ b __QUORVEL_SCRIPT_NONCE__";
    // With no nonce source passed, the default one is used.
    auto const policy = composePagePolicy(std::string(""), false, {}, html);
    // The first nonce starts after "a ", at index 2, and ends at the next space. For "a 123 b 456"
    // that space is at index 5, so 5 - 2 = 3 characters are taken.
    auto const first = html.substr(2, html.find(' ', 2) - 2);
    auto const second = html.substr(html.rfind(' ') + 1);
    // Putting the page together again from the two parts shows that nothing but the placeholders
    // changed.
    EXPECT_EQ(html, "a " + first + " b " + second);
    EXPECT_NE(first, second);
    for (auto const& nonce : { first, second }) {
        EXPECT_FALSE(nonce.empty());
        EXPECT_EQ(nonce.find_first_not_of("0123456789"), std::string::npos) << nonce;
        // Surviving the trip through a number shows that the nonce fits in an unsigned long long
        // and has no leading zeros.
        EXPECT_EQ(std::to_string(std::stoull(nonce)), nonce);
    }
    // Even an empty policy gains a script-src directive, with the nonces in the order of their
    // placeholders in the page.
    EXPECT_EQ(policy, "script-src 'self' 'nonce-" + first + "' 'nonce-" + second + "'");
}

}
}
