#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorvel::plugins::path {

// POSIX path arithmetic on text, "/" as the only separator; nothing touches the file system.
// Paths are byte strings: a name is whatever lies between separators, whatever its encoding.

// "." and empty parts removed, ".." folded into the part before it (and dropped at the root);
// a trailing "/" kept; "" becomes ".".
std::string normalize(std::string_view path);

// The parts joined with "/" (empty parts skipped), then normalized; "." when all are empty.
std::string join(std::span<std::string const> parts);

// Right to left until an absolute path is formed, starting from `workingDirectory`; normalized,
// without a trailing "/" (except for the root itself).
std::string resolve(std::span<std::string const> parts, std::string_view workingDirectory);

// Everything before the last name, without trailing separators: "/a/b/" → "/a", "a" → ".",
// "/" → "/", "" → ".".
std::string dirname(std::string_view path);

// The last name, without trailing separators, and without `suffix` when the name ends with it
// and is longer than it.
std::string basename(std::string_view path, std::string_view suffix = {});

// From the last "." of the last name, when that "." is not its first character: "a.tar.gz" →
// ".gz", ".bashrc" → "", "a." → ".".
std::string extname(std::string_view path);

bool isAbsolute(std::string_view path);

}
