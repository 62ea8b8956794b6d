#include "shell/load_failure.h"

namespace quorvel::shell {

LoadFailureResponse loadFailureResponse(LoadErrorKind kind)
{
    switch (kind) {
    // The page that was there is still there: a replaced load is followed by its replacement, an
    // address like mailto: leaves the page as a web view that cannot load it does, and a refusal
    // by policy was decided on purpose.
    case LoadErrorKind::Cancelled:
    case LoadErrorKind::CannotShow:
    case LoadErrorKind::InterruptedByPolicy:
        return LoadFailureResponse::KeepPage;
    // A failed handshake is not retried in a loop and offers no way past it.
    case LoadErrorKind::SecureConnectionFailed:
        return LoadFailureResponse::ShowNotSecurePage;
    case LoadErrorKind::NameNotResolved:
    case LoadErrorKind::ConnectionRefused:
    case LoadErrorKind::ConnectionLost:
    case LoadErrorKind::TimedOut:
    case LoadErrorKind::NetworkUnreachable:
    case LoadErrorKind::Other:
        return LoadFailureResponse::ShowUnreachablePage;
    }
    return LoadFailureResponse::ShowUnreachablePage;
}

std::string_view causeToken(LoadErrorKind kind)
{
    switch (kind) {
    case LoadErrorKind::NameNotResolved:
        return "name-not-resolved";
    case LoadErrorKind::ConnectionRefused:
        return "connection-refused";
    case LoadErrorKind::ConnectionLost:
        return "connection-lost";
    case LoadErrorKind::TimedOut:
        return "timed-out";
    case LoadErrorKind::NetworkUnreachable:
        return "network-unreachable";
    case LoadErrorKind::Cancelled:
    case LoadErrorKind::CannotShow:
    case LoadErrorKind::InterruptedByPolicy:
    case LoadErrorKind::SecureConnectionFailed:
    case LoadErrorKind::Other:
        return "other";
    }
    return "other";
}

std::string_view problemToken(CertificateProblem problem)
{
    switch (problem) {
    case CertificateProblem::UnknownAuthority:
        return "unknown-authority";
    case CertificateProblem::WrongAddress:
        return "wrong-address";
    case CertificateProblem::NotYetValid:
        return "not-yet-valid";
    case CertificateProblem::Expired:
        return "expired";
    case CertificateProblem::Revoked:
        return "revoked";
    case CertificateProblem::InsecureAlgorithm:
        return "insecure-algorithm";
    case CertificateProblem::Unverifiable:
        return "unverifiable";
    }
    return "unverifiable";
}

}
