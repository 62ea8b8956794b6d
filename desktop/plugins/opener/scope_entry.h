#pragma once

#include "bridge/access/glob_pattern.h"
#include "core/error.h"
#include "plugins/opener/base_directories.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <variant>

namespace quorvel::plugins::opener {

// Which application an entry lets an invocation name in its "with" argument.
struct ApplicationRule {
    enum class Kind {
        // Absent or null: only an invocation that names no application.
        DefaultHandler,
        // true: any application, or none.
        Any,
        // false: no invocation at all.
        Never,
        // A text: exactly the application of that name, compared byte for byte.
        Named,
    };
    Kind kind = Kind::DefaultHandler;
    std::string name;

    // Reads the member "app"; `value` is null when the member is absent.
    static Result<ApplicationRule> read(nlohmann::json const* value);

    bool matches(std::optional<std::string> const& with) const;
    bool operator==(ApplicationRule const&) const = default;
};

// {"url": glob, "app": rule}: matches the whole URL text, exactly as sent.
struct UrlScopeEntry {
    bridge::GlobPattern url;
    ApplicationRule app;
};

// {"path": text, "app": rule}: a path pattern (file_system_scope.h) whose leading base-directory
// variable was resolved when the entry was read; no path when the variable names no directory
// here, and then it matches nothing.
struct PathScopeEntry {
    std::optional<std::string> path;
    ApplicationRule app;
};

using ScopeEntry = std::variant<UrlScopeEntry, PathScopeEntry>;

// Reads one scope value as the first shape that fits: a URL entry, then a path entry. A "url"
// that is not a valid pattern fails with the pattern's message, an "app" of another type with
// the rule's, and a value of neither shape with a message saying so.
Result<ScopeEntry> readScopeEntry(nlohmann::json const& value, BaseDirectories const&);

}
