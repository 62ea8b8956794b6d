#pragma once

#include "core/content_security_policy.h"
#include "shell/load_failure.h"
#include "shell/load_failure_page.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::shell {

using RecoveryClock = std::chrono::steady_clock;

// How long recovery waits. The application keeps the defaults; a test build shortens them so that
// its tests of a stalled service and of the retries do not sit through half a minute each.
struct RecoveryTiming {
    // A main-frame load that has not committed (no response has arrived) after this long is
    // stopped and counts as timed out; the engine itself waits for ever.
    std::chrono::milliseconds commitTimeout { 30000 };
    // The pause before the first automatic retry; each further one doubles it, up to a minute.
    std::chrono::milliseconds firstRetryDelay { 2000 };
};

// The pause before the automatic retry that follows the `failures`-th failed load of an address
// in a row: `first` after the first, doubling, at most 60 s.
std::chrono::milliseconds retryDelay(int failures, std::chrono::milliseconds first = RecoveryTiming {}.firstRetryDelay);

// When the network comes back, the next retry is pulled in, but never closer than this to the
// previous one, so a network that comes and goes cannot make a storm of loads.
inline constexpr std::chrono::seconds kMinimumRetryGap { 1 };

enum class RecoveryTimer { Retry, Commit };

// Shows a page of its own in place of a main-frame page that failed to load and, while the
// service cannot be reached, loads the failed address again: when the network comes back, and
// otherwise after a growing pause. A load that commits ends it all, as if nothing had happened.
// A certificate that is not trusted is never bypassed and never retried by itself. At most one
// retry is pending at a time. Main thread only; the backend reports the engine's events.
class LoadRecovery {
public:
    // What the backend does for it.
    class Driver {
    public:
        virtual ~Driver() = default;
        // Shows `html` in place of the failed page, with `address` as the page's address.
        virtual void showFailurePage(std::string const& html, std::string const& address) = 0;
        // Loads `address` in the main frame.
        virtual void load(std::string const& address) = 0;
        // Stops the main frame's load in progress; the engine then reports it as cancelled.
        virtual void stopLoading() = 0;
        // (Re)starts `timer` to call retryDue() or commitTimedOut() after `delay`; one of each.
        virtual void startTimer(RecoveryTimer timer, std::chrono::milliseconds delay) = 0;
        virtual void stopTimer(RecoveryTimer timer) = 0;
        // A main-frame load is in progress.
        virtual bool isLoading() const = 0;
    };

    LoadRecovery(Driver&, NetworkState initialNetwork, NonceSource nonce = randomNonce, RecoveryTiming timing = {});

    // A main-frame load started.
    void loadStarted();
    // A main-frame load committed: the failure page this asked for, or a page of its own.
    void loadCommitted(std::string const& address, RecoveryClock::time_point now);
    // A main-frame load ended without committing (after loadFailed, or stopped).
    void loadEnded();
    // The engine could not load `address` in the main frame; `detail` is its message.
    void loadFailed(std::string const& address, LoadErrorKind, std::string const& detail, RecoveryClock::time_point now);
    // The engine refused the certificate of `address`.
    void certificateRejected(std::string const& address, std::vector<CertificateProblem> const& problems, std::string const& detail);
    // The system's network monitor changed its mind.
    void networkChanged(NetworkState, RecoveryClock::time_point now);
    // The page's web process is gone. The window stays as the engine leaves it: no retry, and no
    // failure page for a load the crash broke off, until a new load starts.
    void webProcessTerminated();

    // The timers fired.
    void retryDue(RecoveryClock::time_point now);
    void commitTimedOut();

private:
    enum class Mode { None, Unreachable, NotSecure };

    // What a shown failure page says; the same failure again leaves the page as it is.
    struct PageKey {
        Mode mode = Mode::None;
        std::string address;
        LoadErrorKind cause = LoadErrorKind::Other;
        NetworkState network = NetworkState::Online;
        std::vector<CertificateProblem> problems;
        std::string detail;
        bool operator==(PageKey const&) const = default;
    };

    void show(PageKey key, std::string const& html);
    void scheduleRetry(RecoveryClock::time_point now);
    void startRetryTimer(std::chrono::milliseconds delay, RecoveryClock::time_point now);
    void stopRetryTimer();
    void reset();

    Driver& m_driver;
    NonceSource m_nonce;
    RecoveryTiming m_timing;
    NetworkState m_network;
    Mode m_mode = Mode::None;
    std::string m_address;
    int m_failures = 0;
    PageKey m_shown;
    bool m_pageExpected = false; // the failure page was asked for and has not committed yet
    bool m_pageShown = false; // the failure page is the committed page
    bool m_stoppedForTimeout = false;
    bool m_webProcessGone = false;
    bool m_networkReturned = false; // the network came back while no retry was pending
    std::optional<RecoveryClock::time_point> m_retryDue;
    std::optional<RecoveryClock::time_point> m_lastRetry;
};

}
