/*
 * Turns one JSON scope value into a typed entry and decides whether an entry's application rule
 * accepts an invocation. readScopeEntry tries the URL shape and then the path shape, reading the
 * `app` member through ApplicationRule::read for whichever it tries. The resulting rule is later
 * asked through matches.
 */
#include "plugins/opener/scope_entry.h"

#include "bridge/ipc/invoke.h"
#include "bridge/ipc/json_reader.h"

namespace quorvel::plugins::opener {

namespace {

Error noShapeFits(nlohmann::json const& value)
{
    return Error { "scope entry fits no shape: expected a map with a text `url` or `path`, found " + bridge::toJsonText(value) };
}

// The returned pointer refers into `object`, so it must not outlive it. Null means the member is
// absent, which differs from a member holding JSON null.
nlohmann::json const* member(nlohmann::json const& object, char const* name)
{
    auto const found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

}

Result<ApplicationRule> ApplicationRule::read(nlohmann::json const* value)
{
    if (!value || value->is_null())
        return ApplicationRule {};
    if (value->is_boolean())
        return ApplicationRule { value->get<bool>() ? Kind::Any : Kind::Never, {} };
    if (value->is_string())
        return ApplicationRule { Kind::Named, value->get<std::string>() };
    return fail("scope entry member `app`: " + bridge::invalidTypeMessage(*value, "null, a boolean or an application name"));
}

// A rule named "editor" accepts only "editor" and refuses an invocation that names nothing; the
// default rule does the reverse and refuses "editor".
bool ApplicationRule::matches(std::optional<std::string> const& with) const
{
    switch (kind) {
    case Kind::DefaultHandler:
        return !with;
    case Kind::Any:
        return true;
    case Kind::Never:
        return false;
    case Kind::Named:
        return with && *with == name;
    }
    return false;
}

Result<ScopeEntry> readScopeEntry(nlohmann::json const& value, BaseDirectories const& directories)
{
    if (!value.is_object())
        return std::unexpected(noShapeFits(value));

    // The rule is read with the shape it belongs to; when no shape fits, its failure says more
    // than that.
    std::optional<Error> ruleFailure;
    // A `url` that is not text does not end the reading: {"url": 5, "path": "/tmp/a"} becomes a
    // path entry. A text `url` with a bad pattern fails at once, without trying `path`.
    if (auto const* url = member(value, "url"); url && url->is_string()) {
        auto pattern = bridge::GlobPattern::parse(url->get<std::string>(), "url pattern");
        if (!pattern)
            return std::unexpected(pattern.error());
        auto app = ApplicationRule::read(member(value, "app"));
        if (app)
            return UrlScopeEntry { std::move(*pattern), std::move(*app) };
        ruleFailure = app.error();
    }
    if (auto const* path = member(value, "path"); path && path->is_string()) {
        auto app = ApplicationRule::read(member(value, "app"));
        if (app)
            return PathScopeEntry { directories.resolve(path->get<std::string>()), std::move(*app) };
        ruleFailure = app.error();
    }
    // Reached with a failure when a shape fitted but its `app` did not, for example {"path":
    // "/tmp/a", "app": 5}.
    if (ruleFailure)
        return std::unexpected(*ruleFailure);
    return std::unexpected(noShapeFits(value));
}

}
