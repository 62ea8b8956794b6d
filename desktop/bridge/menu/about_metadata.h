#pragma once

#include "core/window_icon.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel::bridge {

// What the About dialog shows; an absent field is left to the platform's dialog.
struct AboutMetadata {
    std::optional<std::string> name;
    std::optional<std::string> version;
    std::optional<std::string> shortVersion;
    std::optional<std::vector<std::string>> authors;
    std::optional<std::string> comments;
    std::optional<std::string> copyright;
    std::optional<std::string> license;
    std::optional<std::string> website;
    std::optional<std::string> websiteLabel;
    std::optional<std::string> credits;
    std::optional<WindowIcon> icon;

    bool operator==(AboutMetadata const&) const = default;
};

}
