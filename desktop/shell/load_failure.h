#pragma once

#include <string_view>
#include <vector>

namespace quorvel::shell {

// Why the engine could not load a page in the main frame, as the backend reads the engine's error.
enum class LoadErrorKind {
    Cancelled, // a newer navigation or a stop replaced the load
    CannotShow, // an address or response the engine cannot show: mailto:, tel:, an unknown scheme, a type it cannot display
    InterruptedByPolicy, // a policy decision, the shell's or a plugin's, stopped the load
    NameNotResolved,
    ConnectionRefused,
    ConnectionLost, // reset, closed or cut off before the response was complete
    TimedOut,
    NetworkUnreachable,
    SecureConnectionFailed, // the TLS handshake failed for a reason other than the certificate
    Other,
};

// What was wrong with a server's certificate, from the engine's verification.
enum class CertificateProblem {
    UnknownAuthority,
    WrongAddress,
    NotYetValid,
    Expired,
    Revoked,
    InsecureAlgorithm,
    Unverifiable,
};

enum class LoadFailureResponse {
    // Not a failure of the page: whatever is shown stays, and the engine's error page is not shown.
    KeepPage,
    // The page that says the service cannot be reached, with automatic retries.
    ShowUnreachablePage,
    // The page that says the connection is not secure; never retried by itself, never bypassed.
    ShowNotSecurePage,
};

LoadFailureResponse loadFailureResponse(LoadErrorKind);

// The token naming `kind` on the unreachable page ("name-not-resolved", …, "other").
std::string_view causeToken(LoadErrorKind);

// The token naming `problem` on the not-secure page ("unknown-authority", …).
std::string_view problemToken(CertificateProblem);

}
