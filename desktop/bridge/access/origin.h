#pragma once

#include "core/url.h"

#include <optional>
#include <variant>

namespace quorvel::bridge {

// Where an invocation comes from. Local pages are the built-in ones (and pages whose address the
// application's base address can express); every other page is remote, with its address when it
// can be read as a URL.
struct LocalOrigin {
    bool operator==(LocalOrigin const&) const = default;
};

struct RemoteOrigin {
    std::optional<Url> url;
    bool operator==(RemoteOrigin const&) const = default;
};

using Origin = std::variant<LocalOrigin, RemoteOrigin>;

}
