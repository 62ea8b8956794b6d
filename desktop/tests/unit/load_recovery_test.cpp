/*
 * Plays scripted sequences of load events into a LoadRecovery and compares what it asks of its
 * driver with an expected log. Step values stand for an event or for passing time, runSteps feeds
 * them in order, and RecordingDriver writes down each request and remembers which timers are
 * armed. There is no real clock, timer or web engine: time moves only on a Wait step, and a timer
 * fires only when a step says so. The retry delay calculation is also tested by itself, with
 * tables of failure counts.
 */
#include "shell/load_recovery.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace quorvel::shell {
namespace {

using std::chrono::milliseconds;

// With the default first step the delay is 2000 ms times 2 to the power of failures - 1, capped at
// 60000. Five failures give 2000 * 16 = 32000; six would give 64000 and are cut to the cap.
TEST(LoadRecoveryTest, RetryDelayStartsAtTwoSecondsAndDoublesUpToOneMinute)
{
    struct Case {
        int failures;
        milliseconds expected;
    };
    // Zero failures count like one, so the delay never drops below the first step. The rows for
    // 1000 and INT_MAX demand the plain cap from counts far too large to double or shift through
    // without overflow.
    Case const cases[] {
        { 0, milliseconds(2000) },
        { 1, milliseconds(2000) },
        { 2, milliseconds(4000) },
        { 3, milliseconds(8000) },
        { 4, milliseconds(16000) },
        { 5, milliseconds(32000) },
        { 6, milliseconds(60000) },
        { 7, milliseconds(60000) },
        { 1000, milliseconds(60000) },
        { INT_MAX, milliseconds(60000) },
    };
    for (auto const& c : cases)
        EXPECT_EQ(retryDelay(c.failures), c.expected) << c.failures;
}

// The cap does not depend on the first step: 1000 ms doubles to 64000 at the seventh failure and
// is cut to 60000, and a first step of 90000 is cut at the very first failure.
TEST(LoadRecoveryTest, RetryDelayFromAnotherFirstStepDoublesUpToTheSameMinute)
{
    struct Case {
        milliseconds first;
        int failures;
        milliseconds expected;
    };
    // A negative first step gives the same result as zero, a delay of 0, whatever the failure
    // count.
    Case const cases[] {
        { milliseconds(1000), 1, milliseconds(1000) },
        { milliseconds(1000), 2, milliseconds(2000) },
        { milliseconds(1000), 5, milliseconds(16000) },
        { milliseconds(1000), 7, milliseconds(60000) },
        { milliseconds(1000), INT_MAX, milliseconds(60000) },
        { milliseconds(90000), 1, milliseconds(60000) },
        // No step at all must not loop for ever doubling nothing.
        { milliseconds(0), INT_MAX, milliseconds(0) },
        { milliseconds(-5), 3, milliseconds(0) },
    };
    for (auto const& c : cases)
        EXPECT_EQ(retryDelay(c.failures, c.first), c.expected) << c.first.count() << " ms, " << c.failures;
}

// The value of attribute `name` on the failure page's root element.
std::string rootAttribute(std::string const& html, std::string const& name)
{
    // The page must contain an <html tag: without one root is npos, and substr throws
    // std::out_of_range.
    auto const root = html.find("<html");
    // The tag text ends before the first '>' after <html, so a match further down the page cannot
    // be taken for a root attribute.
    auto const tag = html.substr(root, html.find('>', root) - root);
    auto const start = tag.find(name + "=\"");
    // An absent attribute reads the same as an empty one, which lets showFailurePage leave both
    // out of its line.
    if (start == std::string::npos)
        return "";
    // Skips the name and the two characters =" behind it. In <html data-cause="x" the name starts
    // at 6 and has 10 letters, so the value starts at 18 and runs to the next quote.
    auto const value = start + name.size() + 2;
    return tag.substr(value, tag.find('"', value) - value);
}

// Records what LoadRecovery asks of the backend, one line per request, and keeps the timers.
class RecordingDriver final : public LoadRecovery::Driver {
public:
    void showFailurePage(std::string const& html, std::string const& address) override
    {
        std::string line = "show " + rootAttribute(html, "data-load-failure") + " " + address;
        // The order here fixes the order of the words in the log line. A page without one of these
        // attributes simply has a shorter line, as the not-secure pages have no online or offline
        // in theirs.
        for (auto const* attribute : { "data-network", "data-cause", "data-problems" }) {
            if (auto const value = rootAttribute(html, attribute); !value.empty())
                line += " " + value;
        }
        log.push_back(line);
    }
    // Loading and stopping are only written down. Nothing is reported back to the recovery, so a
    // scenario has to supply the started, failed or ended steps that an engine would send in
    // answer.
    void load(std::string const& address) override { log.push_back("load " + address); }
    void stopLoading() override { log.push_back("stop loading"); }
    // Only the retry timer is logged. The commit timer is armed for every load that starts, so its
    // delay is checked on the spot instead of adding a line to each scenario. Starting a retry
    // that is already armed replaces it: "retry in 800" may follow "retry in 8000" with no stop
    // between them.
    void startTimer(RecoveryTimer timer, milliseconds delay) override
    {
        switch (timer) {
        case RecoveryTimer::Retry:
            retryArmed = true;
            log.push_back("retry in " + std::to_string(delay.count()));
            break;
        case RecoveryTimer::Commit:
            commitArmed = true;
            EXPECT_EQ(delay, commitTimeout);
            break;
        }
    }
    // A retry stop is logged even when nothing was armed, so a needless one makes the log differ
    // and fails the scenario. Commit stops leave no line, and repeated ones go unnoticed.
    void stopTimer(RecoveryTimer timer) override
    {
        switch (timer) {
        case RecoveryTimer::Retry:
            retryArmed = false;
            log.push_back("stop retry");
            break;
        case RecoveryTimer::Commit:
            commitArmed = false;
            break;
        }
    }
    // Reports the flag that Loading steps set. Started and Ended steps do not touch it, so a
    // scenario about a load in progress has to switch it on and off itself.
    bool isLoading() const override { return loading; }

    // Has to equal the commit timeout the recovery was built with, because startTimer compares the
    // two. A test with its own RecoveryTiming must set this before playing steps.
    milliseconds commitTimeout = RecoveryTiming {}.commitTimeout;
    std::vector<std::string> log;
    // The armed flags follow startTimer and stopTimer, and runSteps clears one just before it
    // fires that timer, as a one-shot timer would be spent by then.
    bool retryArmed = false;
    bool commitArmed = false;
    bool loading = false;
};

// One thing that happens to the web view, as the backend reports it, or time passing.
struct Step {
    // The kind decides which of the fields below runSteps reads; the others keep their defaults
    // and mean nothing for that step.
    enum Kind { Started, Committed, Ended, Failed, Certificate, Network, RetryFires, CommitFires, Wait, Loading, Crashed };
    Kind kind;
    std::string address = {};
    LoadErrorKind error = LoadErrorKind::Other;
    std::vector<CertificateProblem> problems = {};
    NetworkState network = NetworkState::Online;
    // Read for Wait only. Inside Step this name hides std::chrono::milliseconds, so the field is a
    // bare count that runSteps turns back into a duration.
    int milliseconds = 0;
    bool loading = false;
};

// The helpers that name no field fill Step by position, so they depend on its members staying in
// the order kind, address, error, problems. Those for later members use designated initializers
// instead.
Step started() { return { Step::Started }; }
Step committed(std::string address) { return { Step::Committed, std::move(address) }; }
Step ended() { return { Step::Ended }; }
Step failed(std::string address, LoadErrorKind error) { return { Step::Failed, std::move(address), error }; }
// The error kind only fills the place before the problems; a Certificate step does not read it.
Step certificate(std::string address, std::vector<CertificateProblem> problems) { return { Step::Certificate, std::move(address), LoadErrorKind::Other, std::move(problems) }; }
Step network(NetworkState state) { return { .kind = Step::Network, .network = state }; }
Step retryFires() { return { Step::RetryFires }; }
Step commitFires() { return { Step::CommitFires }; }
Step wait(int ms) { return { .kind = Step::Wait, .milliseconds = ms }; }
Step loading(bool on) { return { .kind = Step::Loading, .loading = on }; }
Step crashed() { return { Step::Crashed }; }

// A failed load of `address`, as the engine reports it, then the failure page arriving.
std::vector<Step> failedAndShown(std::string const& address, LoadErrorKind error)
{
    // The failure page commits under the address that failed, just as a successful retry does. The
    // recovery therefore cannot tell the two apart by address and has to know that it has just
    // asked for its page.
    return { failed(address, error), ended(), started(), committed(address), ended() };
}

// The retry load of `address` failing again with the same error: the page stays.
std::vector<Step> retryFailsAgain(std::string const& address, LoadErrorKind error)
{
    // No page load follows here because an unchanged failure does not show the page again. If the
    // error or the network state differs from what the page says, a new page is shown, and the
    // scenario must add its started and committed steps.
    return { retryFires(), started(), failed(address, error), ended() };
}

// Lets a scenario mix the ready-made sequences with single steps in braces. The parts are played
// in the order given.
std::vector<Step> concat(std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> steps;
    for (auto const& part : parts)
        steps.insert(steps.end(), part.begin(), part.end());
    return steps;
}

// Stands in for a random source so that the failure page's HTML is the same on every run. The
// driver does not log the nonce, so no expected log depends on the value.
std::uint64_t fixedNonce()
{
    return 7;
}

constexpr char kChat[] = "http://chat.example/";
constexpr char kOther[] = "http://other.example/x";

// Plays `steps` on `recovery`, checking the commit timer as it goes.
void runSteps(LoadRecovery& recovery, RecordingDriver& driver, std::vector<Step> const& steps)
{
    // Simulated time begins an hour past the clock's epoch, well away from a default-constructed
    // time_point, and starts over with each call.
    auto now = RecoveryClock::time_point {} + std::chrono::hours(1);
    for (auto const& step : steps) {
        switch (step.kind) {
        case Step::Started:
            recovery.loadStarted();
            // Every load that starts must have the commit timer running, the failure page's own
            // load included. A commit, an end or a crash must leave it stopped.
            EXPECT_TRUE(driver.commitArmed);
            break;
        case Step::Committed:
            recovery.loadCommitted(step.address, now);
            EXPECT_FALSE(driver.commitArmed);
            break;
        case Step::Ended:
            recovery.loadEnded();
            EXPECT_FALSE(driver.commitArmed);
            break;
        case Step::Failed:
            // The commit timer is not checked here, since the Ended step that usually follows a
            // failure does so.
            recovery.loadFailed(step.address, step.error, "engine message", now);
            break;
        case Step::Certificate:
            recovery.certificateRejected(step.address, step.problems, "");
            break;
        case Step::Network:
            recovery.networkChanged(step.network, now);
            break;
        case Step::RetryFires:
            // A failed ASSERT leaves runSteps only, skipping the remaining steps. The calling test
            // carries on and compares the log as far as it got.
            ASSERT_TRUE(driver.retryArmed) << "no retry was waiting";
            // Cleared before the call and not after it, because retryDue may arm the timer again,
            // as it does when another load is in progress. Clearing it later would wipe that out.
            driver.retryArmed = false;
            recovery.retryDue(now);
            break;
        case Step::CommitFires:
            ASSERT_TRUE(driver.commitArmed) << "no load was waiting for its commit";
            driver.commitArmed = false;
            // This only makes the recovery ask for a stop. The failure is handled when the engine
            // then reports the load as Cancelled, and it counts as timed out only if no other load
            // has started in between.
            recovery.commitTimedOut();
            break;
        case Step::Wait:
            // Waiting fires nothing, however long it is. A timer that should not be running shows
            // up in the log or in retryArmed at the end instead.
            now += milliseconds(step.milliseconds);
            break;
        case Step::Loading:
            driver.loading = step.loading;
            break;
        case Step::Crashed:
            recovery.webProcessTerminated();
            EXPECT_FALSE(driver.commitArmed);
            break;
        }
    }
}

// The scenarios also pin down how failures are counted. The count grows while the same address
// keeps failing, even for a new reason or after an early retry caused by the network, so the next
// pause is 4000. It starts again at 2000 after a real page commits or when another address fails.
// A cancelled retry does not raise it: the pause stays at 2000.
TEST(LoadRecoveryTest, Scenarios)
{
    struct Case {
        char const* what;
        NetworkState initialNetwork;
        std::vector<Step> steps;
        // Compared whole and in order, so a request too many fails a scenario just as a missing
        // one does.
        std::vector<std::string> expected;
        // Needed beside the log, whose last "retry in" line does not tell whether that retry has
        // since fired.
        bool retryArmedAtEnd;
    };
    auto const refused = LoadErrorKind::ConnectionRefused;
    // Early retries keep 1000 ms between one retry and the next. When the network returns 200 ms
    // after the last retry, the waiting one is moved to 1000 - 200 = 800, and a second report
    // changes nothing. When it returns during a retry that then fails 400 ms after it began, the
    // next follows in 600. A retry that falls due during another load is put off by 1000.
    std::vector<Case> const cases {
        { "a refused first load shows the page and retries with growing pauses", NetworkState::Online,
            concat({ { started() }, failedAndShown(kChat, refused), retryFailsAgain(kChat, refused), retryFailsAgain(kChat, refused),
                retryFailsAgain(kChat, refused) }),
            { "show unreachable http://chat.example/ online connection-refused", "retry in 2000", "load http://chat.example/", "retry in 4000",
                "load http://chat.example/", "retry in 8000", "load http://chat.example/", "retry in 16000" },
            true },
        { "a retry that commits ends it all; the next failure starts again at 2 s", NetworkState::Online,
            concat({ failedAndShown(kChat, refused), retryFailsAgain(kChat, refused),
                { retryFires(), started(), committed(kChat), ended() }, failedAndShown(kChat, refused) }),
            { "show unreachable http://chat.example/ online connection-refused", "retry in 2000", "load http://chat.example/", "retry in 4000",
                "load http://chat.example/", "show unreachable http://chat.example/ online connection-refused", "retry in 2000" },
            true },
        { "a page of its own committing while a retry waits cancels the retry", NetworkState::Online,
            concat({ failedAndShown(kChat, refused), { started(), committed(kOther) } }),
            { "show unreachable http://chat.example/ online connection-refused", "retry in 2000", "stop retry" }, false },
        { "the network coming back pulls the waiting retry in, at most to 1 s after the last one", NetworkState::Online,
            concat({ failedAndShown(kChat, refused), retryFailsAgain(kChat, refused), retryFailsAgain(kChat, refused),
                { wait(200), network(NetworkState::Online), network(NetworkState::Online), network(NetworkState::Offline) } }),
            { "show unreachable http://chat.example/ online connection-refused", "retry in 2000", "load http://chat.example/", "retry in 4000",
                "load http://chat.example/", "retry in 8000", "retry in 800" },
            true },
        { "the network coming back during a retry makes the next one follow after the gap", NetworkState::Online,
            concat({ failedAndShown(kChat, refused), { retryFires(), started(), wait(300), network(NetworkState::Online), wait(100),
                failed(kChat, refused), ended() } }),
            { "show unreachable http://chat.example/ online connection-refused", "retry in 2000", "load http://chat.example/", "retry in 600" },
            true },
        { "offline, the page says so; the network coming back retries at once", NetworkState::Offline,
            concat({ { failed(kChat, LoadErrorKind::NameNotResolved), ended(), network(NetworkState::Online), started(), committed(kChat) },
                { retryFires(), started(), failed(kChat, LoadErrorKind::NameNotResolved), ended(), started(), committed(kChat) } }),
            { "show unreachable http://chat.example/ offline name-not-resolved", "retry in 0", "load http://chat.example/",
                "show unreachable http://chat.example/ online name-not-resolved", "retry in 4000" },
            true },
        { "the network going away changes nothing until the next failure", NetworkState::Online,
            concat({ failedAndShown(kChat, refused), { network(NetworkState::Offline) }, retryFailsAgain(kChat, refused),
                { started(), committed(kChat) } }),
            { "show unreachable http://chat.example/ online connection-refused", "retry in 2000", "load http://chat.example/",
                "show unreachable http://chat.example/ offline connection-refused", "retry in 4000" },
            true },
        { "a certificate that is not trusted: its page, no retry, not even when the network comes back", NetworkState::Online,
            { started(), certificate(kChat, { CertificateProblem::UnknownAuthority, CertificateProblem::WrongAddress }), ended(), started(),
                committed(kChat), network(NetworkState::Online), wait(120000), started(),
                certificate(kChat, { CertificateProblem::UnknownAuthority, CertificateProblem::WrongAddress }), ended() },
            { "show not-secure http://chat.example/ unknown-authority wrong-address" }, false },
        { "Try again on a retrying page meeting a bad certificate stops the retries", NetworkState::Online,
            concat({ failedAndShown(kChat, refused), { started(), certificate(kChat, { CertificateProblem::Expired }), ended(), started(),
                committed(kChat) } }),
            { "show unreachable http://chat.example/ online connection-refused", "retry in 2000", "stop retry",
                "show not-secure http://chat.example/ expired" },
            false },
        { "a failed handshake is not secure and is not retried", NetworkState::Online,
            concat({ failedAndShown(kChat, LoadErrorKind::SecureConnectionFailed) }),
            { "show not-secure http://chat.example/ handshake-failed" }, false },
        { "addresses the engine cannot show, cancelled loads and refusals leave the page alone", NetworkState::Online,
            { started(), committed(kChat), ended(), started(), failed("mailto:x@example.org", LoadErrorKind::CannotShow), ended(),
                started(), failed(kOther, LoadErrorKind::Cancelled), started(), failed(kOther, LoadErrorKind::InterruptedByPolicy), ended() },
            {}, false },
        { "a retry cancelled by a load that goes away does not end the retries", NetworkState::Online,
            concat({ failedAndShown(kChat, refused), { retryFires(), started(), failed(kChat, LoadErrorKind::Cancelled), ended() } }),
            { "show unreachable http://chat.example/ online connection-refused", "retry in 2000", "load http://chat.example/",
                "retry in 2000" },
            true },
        { "a kept-page failure while a retry waits keeps that one retry", NetworkState::Online,
            concat({ failedAndShown(kChat, refused), { started(), failed("tel:123", LoadErrorKind::CannotShow), ended() } }),
            { "show unreachable http://chat.example/ online connection-refused", "retry in 2000" }, true },
        { "no retry starts while another load is in progress", NetworkState::Online,
            concat({ failedAndShown(kChat, refused), { loading(true), retryFires(), loading(false), retryFires() } }),
            { "show unreachable http://chat.example/ online connection-refused", "retry in 2000", "retry in 1000", "load http://chat.example/" },
            false },
        { "a load with no answer within the commit timeout is stopped and counts as timed out", NetworkState::Online,
            concat({ { started(), commitFires(), failed(kChat, LoadErrorKind::Cancelled), ended(), started(), committed(kChat) },
                { retryFires(), started(), commitFires(), failed(kChat, LoadErrorKind::Cancelled), ended() } }),
            { "stop loading", "show unreachable http://chat.example/ online timed-out", "retry in 2000", "load http://chat.example/",
                "stop loading", "retry in 4000" },
            true },
        { "a cancel that was not the timeout's is a plain cancel", NetworkState::Online,
            { started(), commitFires(), started(), failed(kChat, LoadErrorKind::Cancelled), ended() }, { "stop loading" }, false },
        { "another address failing shows its own page and counts from one", NetworkState::Online,
            concat({ failedAndShown(kChat, refused), retryFailsAgain(kChat, refused), { started() },
                failedAndShown(kOther, LoadErrorKind::ConnectionLost) }),
            { "show unreachable http://chat.example/ online connection-refused", "retry in 2000", "load http://chat.example/", "retry in 4000",
                "stop retry", "show unreachable http://other.example/x online connection-lost", "retry in 2000" },
            true },
        { "a crashed web process leaves the window as it is: no retry, no page for the load it broke off", NetworkState::Online,
            concat({ failedAndShown(kChat, refused), { retryFires(), started(), crashed(), failed(kChat, refused), ended(),
                network(NetworkState::Online) } }),
            { "show unreachable http://chat.example/ online connection-refused", "retry in 2000", "load http://chat.example/" }, false },
        { "a crash while a retry waits stops it; a later load that fails is handled again", NetworkState::Online,
            concat({ failedAndShown(kChat, refused), { crashed(), started() }, failedAndShown(kOther, refused) }),
            { "show unreachable http://chat.example/ online connection-refused", "retry in 2000", "stop retry",
                "show unreachable http://other.example/x online connection-refused", "retry in 2000" },
            true },
        { "the same address failing for another reason shows the page again", NetworkState::Online,
            concat({ failedAndShown(kChat, refused), { retryFires(), started() }, failedAndShown(kChat, LoadErrorKind::ConnectionLost) }),
            { "show unreachable http://chat.example/ online connection-refused", "retry in 2000", "load http://chat.example/",
                "show unreachable http://chat.example/ online connection-lost", "retry in 4000" },
            true },
    };

    for (auto const& c : cases) {
        // Puts the scenario's description into each failure message, including those raised inside
        // runSteps and the driver.
        SCOPED_TRACE(c.what);
        // Declared before the recovery, which calls back into it during every step, and so
        // destroyed after it. A fresh pair per scenario keeps counts and timers from leaking into
        // the next one.
        RecordingDriver driver;
        LoadRecovery recovery(driver, c.initialNetwork, fixedNonce);
        runSteps(recovery, driver, c.steps);
        EXPECT_EQ(driver.log, c.expected);
        EXPECT_EQ(driver.retryArmed, c.retryArmedAtEnd);
    }
}

TEST(LoadRecoveryTest, AShortenedTimingTimesOutAndRetriesSoonerAndKeepsTheMinimumGap)
{
    RecordingDriver driver;
    // The driver checks each commit delay against this, so it has to match the timing passed to
    // the recovery below.
    driver.commitTimeout = milliseconds(8000);
    LoadRecovery recovery(driver, NetworkState::Online, fixedNonce,
        RecoveryTiming { .commitTimeout = milliseconds(8000), .firstRetryDelay = milliseconds(1000) });
    // Two timeouts in a row give pauses of 1000 and then 2000, doubling from the shortened first
    // step. The network returns 200 ms after the second load began, which leaves 1000 - 200 = 800.
    runSteps(recovery, driver,
        concat({ { started(), commitFires(), failed(kChat, LoadErrorKind::Cancelled), ended(), started(), committed(kChat), ended() },
            { retryFires(), started(), commitFires(), failed(kChat, LoadErrorKind::Cancelled), ended() },
            { network(NetworkState::Offline), wait(200), network(NetworkState::Online) } }));
    // The network's return pulls the 2 s retry in, but still no sooner than 1 s after the last.
    EXPECT_EQ(driver.log, (std::vector<std::string> {
        "stop loading", "show unreachable http://chat.example/ online timed-out", "retry in 1000", "load http://chat.example/",
        "stop loading", "retry in 2000", "retry in 800" }));
}

}
}
