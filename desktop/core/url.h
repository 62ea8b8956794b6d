#pragma once

#include "core/error.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// An absolute URL, parsed and normalised: scheme and host lower-cased, a scheme's default port
// dropped, an empty path of an http(s) address written as "/", and a "%" that starts no escape
// written as "%25" (browsers keep such addresses, so they parse).
class Url {
public:
    static Result<Url> parse(std::string_view text);

    std::string const& scheme() const { return m_scheme; }
    std::string const& host() const { return m_host; }
    std::optional<int> port() const { return m_port; }
    std::string const& path() const { return m_path; }
    std::string const& serialized() const { return m_serialized; }

    // Scheme, "://", host and ":" port when a port is given; "null" for data URLs and
    // addresses without a host.
    std::string origin() const;

    bool operator==(Url const& other) const { return m_serialized == other.m_serialized; }

private:
    std::string m_scheme;
    std::string m_host;
    std::optional<int> m_port;
    std::string m_path;
    std::string m_serialized;
};

}
