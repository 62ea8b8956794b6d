/*
 * Gathers the application's name, version and descriptive texts in one value; building it passes
 * on the parser's error if the version text is not accepted.
 */
#pragma once

#include "core/error.h"
#include "core/semantic_version.h"

#include <string>

namespace quorvel {

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string packageName;
};

inline Result<PackageInfo> buildPackageInfo()
{
    auto version = SemanticVersion::parse("0.1.0");
    if (!version)
        return std::unexpected(version.error());
    return PackageInfo { "Quorvel", *version, "Tamberlin Labs", "Quorvel Desktop", "quorvel" };
}

}
