#pragma once

#include "core/scheme_message.h"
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

using quorvel::Bytes;
using quorvel::HeaderList;
using quorvel::findHeader;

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

// What becomes of an invocation: an answer, or nothing (withheld, for a request with the wrong
// invoke key). Either way the transport releases the request exactly once.
using InvokeOutcome = std::optional<InvokeResponse>;

// "plugin:<plugin>|<command>" split into its parts; nothing for an application command.
struct PluginCommandName {
    std::string_view plugin;
    std::string_view command;
};
std::optional<PluginCommandName> splitPluginCommand(std::string_view fullName);

// JSON text of `value`; text that is not UTF-8 is replaced rather than thrown over.
std::string toJsonText(nlohmann::json const& value);

}
