#pragma once

#include "bridge/access/glob_pattern.h"
#include "bridge/access/url_pattern.h"
#include "bridge/access/origin.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::bridge {

struct LocalGrantContext { };

struct RemoteGrantContext {
    UrlPattern urls;
};

using GrantContext = std::variant<LocalGrantContext, RemoteGrantContext>;

// One capability's grant of one command: to which kind of page, in which windows or web views,
// and with which command scope.
struct CommandGrant {
    GrantContext context;
    std::vector<GlobPattern> windows;
    std::vector<GlobPattern> webViews;
    std::optional<std::uint64_t> scopeId;

    // Local grants are for local pages only and remote grants for remote pages whose address
    // fits the pattern, so a page can never borrow a grant made for the other kind.
    bool matchesContext(Origin const& origin) const
    {
        if (auto const* remote = std::get_if<RemoteGrantContext>(&context)) {
            auto const* page = std::get_if<RemoteOrigin>(&origin);
            return page && page->url && remote->urls.matches(*page->url);
        }
        return std::holds_alternative<LocalOrigin>(origin);
    }

    bool matchesLabels(std::string_view windowLabel, std::string_view webViewLabel) const
    {
        return std::ranges::any_of(webViews, [&](GlobPattern const& p) { return p.matches(webViewLabel); })
            || std::ranges::any_of(windows, [&](GlobPattern const& p) { return p.matches(windowLabel); });
    }
};

}
