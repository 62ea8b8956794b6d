// Any URI a page can request on the local asset scheme: an asset or the 500 answer, nothing read
// from outside the built-in table.
#include "core/asset_resolver.h"
#include "core/asset_table.h"
#include "fuzz_input.h"

#include <string>

namespace {

constexpr char kFellBack[] = "fell back to the starter page";

}

std::vector<std::string> quorvel::fuzz::seeds()
{
    return { "index.html?x#y", "styles.css", "main.js#top", "%2e%2e/%ff%fe/..//styles.css/", "assets/../index" };
}

std::vector<char const*> quorvel::fuzz::stages()
{
    return { quorvel::fuzz::kAccepted, kFellBack };
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static auto const table = quorvel::builtInAssetTable();
    std::string const uri = "quorvel://localhost/" + std::string(reinterpret_cast<char const*>(data), size);
    auto answer = quorvel::resolveAssetRequest(table, quorvel::assetRequestPath(uri));
    if (!answer)
        __builtin_trap(); // the starter page is always there to fall back on
    // Accepted: a file of the table other than the starter page the rest falls back on.
    static auto const fallback = quorvel::resolveAssetRequest(table, "/no such file");
    if (!fallback || answer->body != fallback->body)
        quorvel::fuzz::reached(quorvel::fuzz::kAccepted);
    else
        quorvel::fuzz::reached(kFellBack);
    return 0;
}
