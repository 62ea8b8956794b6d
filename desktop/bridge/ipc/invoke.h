#pragma once

#include "core/url.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvel::bridge {

using Bytes = std::vector<std::uint8_t>;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What the page sent as the command's arguments: a JSON value or raw bytes.
using InvokeBody = std::variant<nlohmann::json, Bytes>;

struct InvokeRequest {
    std::string command;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    // The requesting page's address; absent when it cannot be read as a URL.
    std::optional<Url> url;
    InvokeBody body;
    HeaderList headers;
    std::string invokeKey;
};

// The answer to one invocation. Error values are JSON too; the shell's own errors are JSON strings.
struct JsonSuccess {
    std::string json;
    bool operator==(JsonSuccess const&) const = default;
};
struct BytesSuccess {
    Bytes bytes;
    bool operator==(BytesSuccess const&) const = default;
};
struct ErrorAnswer {
    std::string json;
    bool operator==(ErrorAnswer const&) const = default;
};
using InvokeResponse = std::variant<JsonSuccess, BytesSuccess, ErrorAnswer>;

// "plugin:<plugin>|<command>" split into its parts; nothing for an application command.
struct PluginCommandName {
    std::string_view plugin;
    std::string_view command;
};
std::optional<PluginCommandName> splitPluginCommand(std::string_view fullName);

// Case-insensitive header lookup; the first match wins.
std::optional<std::string_view> findHeader(HeaderList const&, std::string_view name);

// JSON text of `value`; text that is not UTF-8 is replaced rather than thrown over.
std::string toJsonText(nlohmann::json const& value);

}
