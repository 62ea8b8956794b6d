#pragma once

#include "core/content_security_policy.h"
#include "shell/load_failure.h"

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel::shell {

enum class NetworkState { Online, Offline };

// The longest address and engine message, in bytes, that a page shows; longer ones are cut at a
// character boundary and end in "…".
inline constexpr std::size_t kMaxShownAddressLength = 4096;
inline constexpr std::size_t kMaxShownDetailLength = 1024;

// `text` as HTML text: valid UTF-8, with &, <, >, " and ' written as character references and
// NUL as U+FFFD, so it can stand between tags or inside a quoted attribute value.
std::string escapeHtml(std::string_view text);

// Replaces each "{{name}}" in `page` by the value given for that name, in one pass: inserted
// values are not searched again, and a name without a value stays as it is.
std::string fillPlaceholders(std::string_view page, std::span<std::pair<std::string_view, std::string> const> values);

// The page shown in place of `address` when it cannot be reached: it says whether the computer
// is offline or the service does not answer, why, and has a Try again button. `detail` is the
// engine's message. Both are shown as text. Scripts and styles need the page's nonce.
std::string unreachablePage(std::string_view address, LoadErrorKind cause, NetworkState, std::string_view detail,
    NonceSource const& nonce = randomNonce);

// The page shown in place of `address` when its connection is not secure: what was wrong with
// the certificate, or, when `problems` is empty, that the secure connection could not be set up.
std::string notSecurePage(std::string_view address, std::span<CertificateProblem const> problems, std::string_view detail,
    NonceSource const& nonce = randomNonce);

}
