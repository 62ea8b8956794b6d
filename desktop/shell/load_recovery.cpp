/*
 * Decides what happens after a main-frame load fails: keep the page, show a failure page, or show
 * one and retry. The backend reports the engine's events here, and the answers go out through the
 * driver. A failed load asks for a failure page; once that page commits, the retry timer starts,
 * and when it fires the address is loaded again. If the retry fails in the same way, the page
 * stays and the next pause is longer. The state describes one failed address at a time and is
 * cleared when a page of its own commits or the web process ends.
 */
#include "shell/load_recovery.h"

#include <algorithm>

namespace quorvel::shell {

namespace {

constexpr std::chrono::milliseconds kLongestRetryDelay { 60000 };
// Far beyond the point where the delay stops growing; keeps the count from overflowing.
constexpr int kMaxCountedFailures = 1000;

}

std::chrono::milliseconds retryDelay(int failures, std::chrono::milliseconds first)
{
    if (first <= std::chrono::milliseconds::zero())
        return std::chrono::milliseconds::zero();
    auto delay = std::min(first, kLongestRetryDelay);
    // With a first pause of 2000 ms, the failures give 2000, 4000, 8000, 16000 and 32000 ms; the
    // sixth reaches 64000 and is cut to 60000 below. The loop ends once the limit is reached, so a
    // large count cannot overflow the delay.
    for (int failure = 1; failure < failures && delay < kLongestRetryDelay; ++failure)
        delay *= 2;
    return std::min(delay, kLongestRetryDelay);
}

LoadRecovery::LoadRecovery(Driver& driver, NetworkState initialNetwork, NonceSource nonce, RecoveryTiming timing)
    : m_driver(driver)
    , m_nonce(std::move(nonce))
    , m_timing(timing)
    , m_network(initialNetwork)
{
}

void LoadRecovery::loadStarted()
{
    m_stoppedForTimeout = false;
    m_webProcessGone = false;
    m_driver.startTimer(RecoveryTimer::Commit, m_timing.commitTimeout);
}

void LoadRecovery::loadCommitted(std::string const& address, RecoveryClock::time_point now)
{
    m_driver.stopTimer(RecoveryTimer::Commit);
    // The failure page commits under the failed address, just as a successful retry would. Only
    // m_pageExpected tells them apart: it is cleared here when the failure page arrives, so a
    // later commit of the same address counts as success and resets everything.
    if (m_pageExpected && address == m_address) {
        m_pageExpected = false;
        m_pageShown = true;
        if (m_mode == Mode::Unreachable)
            scheduleRetry(now);
        return;
    }
    // A page of its own committed: whatever failed before is over.
    reset();
}

void LoadRecovery::loadEnded()
{
    m_driver.stopTimer(RecoveryTimer::Commit);
}

void LoadRecovery::loadFailed(std::string const& address, LoadErrorKind kind, std::string const& detail, RecoveryClock::time_point now)
{
    m_driver.stopTimer(RecoveryTimer::Commit);
    if (m_webProcessGone)
        return;
    std::string shownDetail = detail;
    if (kind == LoadErrorKind::Cancelled && m_stoppedForTimeout) {
        // The engine only knows that it was told to stop.
        kind = LoadErrorKind::TimedOut;
        shownDetail.clear();
    }
    m_stoppedForTimeout = false;

    switch (loadFailureResponse(kind)) {
    case LoadFailureResponse::KeepPage:
        // A retry (or the user's Try again) replaced by a load that then went away must not end
        // the retries.
        if (m_mode == Mode::Unreachable && m_pageShown && !m_retryDue)
            scheduleRetry(now);
        return;
    case LoadFailureResponse::ShowNotSecurePage:
        certificateRejected(address, {}, shownDetail);
        return;
    case LoadFailureResponse::ShowUnreachablePage:
        break;
    }

    // Only failures in a row of the same address lengthen the pause; another address, or a
    // not-secure page in between, starts again at one.
    if (m_mode != Mode::Unreachable || address != m_address)
        m_failures = 0;
    m_mode = Mode::Unreachable;
    m_address = address;
    m_failures = std::min(m_failures + 1, kMaxCountedFailures);
    stopRetryTimer();

    PageKey key { .mode = Mode::Unreachable, .address = address, .cause = kind, .network = m_network, .problems = {}, .detail = shownDetail };
    // The key covers everything the page says, so a changed cause, network state or message builds
    // a new page. In that case no retry is set here: loadCommitted() does it once the new page is
    // in place.
    if (m_pageShown && key == m_shown) {
        // The same page is still shown: keep it rather than load it again.
        scheduleRetry(now);
        return;
    }
    auto const html = unreachablePage(address, kind, m_network, shownDetail, m_nonce);
    show(std::move(key), html);
}

void LoadRecovery::certificateRejected(std::string const& address, std::vector<CertificateProblem> const& problems, std::string const& detail)
{
    m_driver.stopTimer(RecoveryTimer::Commit);
    if (m_webProcessGone)
        return;
    m_stoppedForTimeout = false;
    stopRetryTimer();
    m_mode = Mode::NotSecure;
    m_address = address;
    m_failures = 0;
    m_networkReturned = false;

    // The not-secure page shows neither cause nor network state, so both get fixed values and a
    // network change cannot make an equal page look different.
    PageKey key { .mode = Mode::NotSecure, .address = address, .cause = LoadErrorKind::Other, .network = NetworkState::Online,
        .problems = problems, .detail = detail };
    if (m_pageShown && key == m_shown)
        return;
    auto const html = notSecurePage(address, problems, detail, m_nonce);
    show(std::move(key), html);
}

void LoadRecovery::networkChanged(NetworkState network, RecoveryClock::time_point now)
{
    m_network = network;
    if (network == NetworkState::Offline || m_mode != Mode::Unreachable)
        return;
    if (!m_retryDue) {
        // A load is under way, or the failure page is still on its way: if it fails, the next
        // retry comes soon.
        m_networkReturned = true;
        return;
    }
    // Pulls the pending retry forward, never back. If the last retry was at 10.0 s and the network
    // returns at 10.4 s, the next is due at 11.0 s, a delay of 600 ms, unless it was due sooner
    // anyway.
    auto due = now;
    if (m_lastRetry)
        due = std::max(now, *m_lastRetry + kMinimumRetryGap);
    if (due < *m_retryDue)
        startRetryTimer(std::chrono::duration_cast<std::chrono::milliseconds>(due - now), now);
}

void LoadRecovery::webProcessTerminated()
{
    m_driver.stopTimer(RecoveryTimer::Commit);
    reset();
    m_webProcessGone = true;
}

void LoadRecovery::retryDue(RecoveryClock::time_point now)
{
    m_retryDue.reset();
    if (m_mode != Mode::Unreachable || !m_pageShown)
        return;
    if (m_driver.isLoading()) {
        // Another load (the user's Try again, or the failure page still finishing) decides first;
        // look again shortly in case it goes away without a word.
        startRetryTimer(kMinimumRetryGap, now);
        return;
    }
    // From here until the load's outcome is known no retry is pending, so a returning network is
    // only noted in m_networkReturned, and scheduleRetry() uses the note if this load fails.
    m_lastRetry = now;
    m_networkReturned = false;
    m_driver.load(m_address);
}

void LoadRecovery::commitTimedOut()
{
    // Set before the stop, because the cancellation that the engine then reports is turned into a
    // timeout by loadFailed() only if the flag is already there.
    m_stoppedForTimeout = true;
    m_driver.stopLoading();
}

void LoadRecovery::show(PageKey key, std::string const& html)
{
    m_shown = std::move(key);
    m_pageShown = false;
    m_pageExpected = true;
    m_driver.showFailurePage(html, m_shown.address);
}

void LoadRecovery::scheduleRetry(RecoveryClock::time_point now)
{
    auto delay = retryDelay(m_failures, m_timing.firstRetryDelay);
    // The note is used up by one retry: that one skips the growing pause and waits only for what
    // is left of the minimum gap, and later ones follow the failure count again.
    if (m_networkReturned) {
        m_networkReturned = false;
        delay = std::chrono::milliseconds::zero();
        if (m_lastRetry && *m_lastRetry + kMinimumRetryGap > now)
            delay = std::chrono::duration_cast<std::chrono::milliseconds>(*m_lastRetry + kMinimumRetryGap - now);
    }
    startRetryTimer(delay, now);
}

void LoadRecovery::startRetryTimer(std::chrono::milliseconds delay, RecoveryClock::time_point now)
{
    m_retryDue = now + delay;
    m_driver.startTimer(RecoveryTimer::Retry, delay);
}

void LoadRecovery::stopRetryTimer()
{
    if (!m_retryDue)
        return;
    m_retryDue.reset();
    m_driver.stopTimer(RecoveryTimer::Retry);
}

// Forgets the failed address and its retries. m_network stays, as it describes the system and not
// the page, and so does m_webProcessGone, which only a new load clears.
void LoadRecovery::reset()
{
    stopRetryTimer();
    m_mode = Mode::None;
    m_address.clear();
    m_failures = 0;
    m_shown = {};
    m_pageExpected = false;
    m_pageShown = false;
    m_stoppedForTimeout = false;
    m_networkReturned = false;
    m_lastRetry.reset();
}

}
