/*
 * Path calculations on text alone, with '/' as the separator: nothing here reads the file system,
 * so symbolic links are not followed and ".." simply removes the name before it. normalize and
 * resolve share foldNames, and join goes through normalize. dirname, basename and extname only cut
 * the text and do not fold "." or "..".
 */
#include "plugins/path/path_arithmetic.h"

#include <vector>

namespace quorvel::plugins::path {

namespace {

// The names of `path` with "." and empty names dropped and ".." folded into the name before it.
// A ".." with nothing before it is kept when the path is relative and dropped at the root.
std::string foldNames(std::string_view path, bool relative)
{
    std::vector<std::string_view> names;
    std::size_t start = 0;
    // `start` passes path.size() once the last name is taken, which ends the loop. "a/../../b"
    // gives "../b" when relative and "b" when not, as the second ".." then has no name left to
    // remove.
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        auto const name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".")
            continue;
        if (name != "..") {
            names.push_back(name);
        } else if (!names.empty() && names.back() != "..") {
            names.pop_back();
        } else if (relative) {
            names.push_back(name);
        }
    }
    std::string folded;
    for (auto const& name : names) {
        if (!folded.empty())
            folded += '/';
        folded += name;
    }
    return folded;
}

// The size test keeps the root: "/" and "///" both end as "/", while "a//" becomes "a".
std::string_view withoutTrailingSeparators(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

std::string_view lastName(std::string_view path)
{
    path = withoutTrailingSeparators(path);
    if (path == "/")
        return {};
    auto const slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}

bool isAbsolute(std::string_view path)
{
    return path.starts_with('/');
}

// A trailing separator survives, unlike in resolve: "a/./b/" gives "a/b/" and "a/../" gives "./".
// The root never gains a second one.
std::string normalize(std::string_view path)
{
    if (path.empty())
        return ".";
    bool const absolute = isAbsolute(path);
    bool const trailingSeparator = path.back() == '/';
    std::string folded = foldNames(path, !absolute);
    if (folded.empty()) {
        if (absolute)
            return "/";
        return trailingSeparator ? "./" : ".";
    }
    if (trailingSeparator)
        folded += '/';
    return absolute ? "/" + folded : folded;
}

std::string join(std::span<std::string const> parts)
{
    std::string joined;
    for (auto const& part : parts) {
        // Skipping empty parts keeps "" followed by "a" from becoming "/a". A later part that
        // starts with '/' does not start over: "/a" and "/b" give "/a/b".
        if (part.empty())
            continue;
        if (!joined.empty())
            joined += '/';
        joined += part;
    }
    return joined.empty() ? "." : normalize(joined);
}

std::string resolve(std::span<std::string const> parts, std::string_view workingDirectory)
{
    std::string resolved;
    bool absolute = false;
    // Parts are put in front from right to left until one is absolute, and whatever lies further
    // left is ignored. "/x", "/a", "../b" builds "/a/../b/" and folds to "/b".
    for (auto part = parts.rbegin(); part != parts.rend() && !absolute; ++part) {
        if (part->empty())
            continue;
        resolved = *part + "/" + resolved;
        absolute = isAbsolute(*part);
    }
    if (!absolute) {
        resolved = std::string(workingDirectory) + "/" + resolved;
        absolute = isAbsolute(workingDirectory);
    }
    std::string folded = foldNames(resolved, !absolute);
    if (absolute)
        return "/" + folded;
    return folded.empty() ? "." : folded;
}

std::string dirname(std::string_view path)
{
    if (path.empty())
        return ".";
    auto const trimmed = withoutTrailingSeparators(path);
    auto const slash = trimmed.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    // Trims again because separators may be doubled before the last name: "a//b" gives "a". An
    // empty parent means the name was directly under the root.
    auto const parent = withoutTrailingSeparators(trimmed.substr(0, slash));
    return parent.empty() ? "/" : std::string(parent);
}

std::string basename(std::string_view path, std::string_view suffix)
{
    auto name = lastName(path);
    // A name equal to the suffix is kept whole, so ".txt" without ".txt" is still ".txt", while
    // "notes.txt" becomes "notes".
    if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix))
        name.remove_suffix(suffix.size());
    return std::string(name);
}

std::string extname(std::string_view path)
{
    auto const name = lastName(path);
    auto const dot = name.rfind('.');
    // A dot at the start marks no extension, so ".profile" gives nothing. ".." needs its own test
    // because its last dot is at position 1. "a.tar.gz" gives ".gz" and "a." gives ".".
    if (dot == std::string_view::npos || dot == 0 || name == "..")
        return {};
    return std::string(name.substr(dot));
}

}
