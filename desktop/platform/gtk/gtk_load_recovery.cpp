/*
 * Feeds a web view's load signals, the network's state and two timers into m_recovery, which is
 * told of each failure in the shell's own terms. Errors from WebKit, GIO, the resolver and TLS are
 * first reduced to a kind, and only that and the message text go on. The constructor hands
 * m_recovery a reference to this object, whose methods for loading, stopping, showing a failure
 * page and running timers act on the web view and the main loop. The network is watched only from
 * the first load-failed signal on. Callbacks hold a bare pointer to this object, so the destructor
 * removes them.
 */
#include "platform/gtk/gtk_load_recovery.h"

#include <string>
#include <vector>

namespace quorvel::gtk {

namespace {

shell::LoadErrorKind ioErrorKind(int code)
{
    switch (code) {
    case G_IO_ERROR_CANCELLED:
        return shell::LoadErrorKind::Cancelled;
    case G_IO_ERROR_HOST_NOT_FOUND:
        return shell::LoadErrorKind::NameNotResolved;
    case G_IO_ERROR_CONNECTION_REFUSED:
        return shell::LoadErrorKind::ConnectionRefused;
    case G_IO_ERROR_TIMED_OUT:
        return shell::LoadErrorKind::TimedOut;
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_HOST_UNREACHABLE:
        return shell::LoadErrorKind::NetworkUnreachable;
    // Reset by the peer (G_IO_ERROR_CONNECTION_CLOSED is the same code as a broken pipe), or
    // closed before the response was complete.
    case G_IO_ERROR_BROKEN_PIPE:
    case G_IO_ERROR_PARTIAL_INPUT:
    case G_IO_ERROR_NOT_CONNECTED:
    case G_IO_ERROR_CLOSED:
        return shell::LoadErrorKind::ConnectionLost;
    default:
        return shell::LoadErrorKind::Other;
    }
}

shell::LoadErrorKind webKitNetworkErrorKind(int code)
{
    switch (code) {
    case WEBKIT_NETWORK_ERROR_CANCELLED:
        return shell::LoadErrorKind::Cancelled;
    case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
        return shell::LoadErrorKind::CannotShow;
    default:
        return shell::LoadErrorKind::Other;
    }
}

shell::LoadErrorKind webKitPolicyErrorKind(int code)
{
    switch (code) {
    // mailto:, tel:, an unknown scheme, a type the engine cannot display, a port it never uses.
    case WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE:
    case WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI:
    case WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT:
        return shell::LoadErrorKind::CannotShow;
    default:
        return shell::LoadErrorKind::InterruptedByPolicy;
    }
}

shell::LoadErrorKind loadErrorKind(GError const* error)
{
    if (!error)
        return shell::LoadErrorKind::Other;
    // Codes are numbered separately in each domain, so the same number can mean different things;
    // the domain has to be matched before the code is read.
    if (error->domain == WEBKIT_NETWORK_ERROR)
        return webKitNetworkErrorKind(error->code);
    if (error->domain == WEBKIT_POLICY_ERROR)
        return webKitPolicyErrorKind(error->code);
    // A plugin or the media player took the load over ("will handle load"), or refused it.
    if (error->domain == WEBKIT_PLUGIN_ERROR)
        return shell::LoadErrorKind::InterruptedByPolicy;
    if (error->domain == G_IO_ERROR)
        return ioErrorKind(error->code);
    if (error->domain == G_RESOLVER_ERROR)
        return shell::LoadErrorKind::NameNotResolved;
    if (error->domain == G_TLS_ERROR) {
        // The peer went away in the middle of the handshake: a broken connection, not a verdict.
        return error->code == G_TLS_ERROR_EOF ? shell::LoadErrorKind::ConnectionLost : shell::LoadErrorKind::SecureConnectionFailed;
    }
    return shell::LoadErrorKind::Other;
}

std::vector<shell::CertificateProblem> certificateProblems(GTlsCertificateFlags flags)
{
    struct Flag {
        GTlsCertificateFlags flag;
        shell::CertificateProblem problem;
    };
    static constexpr Flag kFlags[] = {
        { G_TLS_CERTIFICATE_UNKNOWN_CA, shell::CertificateProblem::UnknownAuthority },
        { G_TLS_CERTIFICATE_BAD_IDENTITY, shell::CertificateProblem::WrongAddress },
        { G_TLS_CERTIFICATE_NOT_ACTIVATED, shell::CertificateProblem::NotYetValid },
        { G_TLS_CERTIFICATE_EXPIRED, shell::CertificateProblem::Expired },
        { G_TLS_CERTIFICATE_REVOKED, shell::CertificateProblem::Revoked },
        { G_TLS_CERTIFICATE_INSECURE, shell::CertificateProblem::InsecureAlgorithm },
        { G_TLS_CERTIFICATE_GENERIC_ERROR, shell::CertificateProblem::Unverifiable },
    };
    std::vector<shell::CertificateProblem> problems;
    // The flags are a bit set, and the result follows the table's order: EXPIRED together with
    // UNKNOWN_CA gives UnknownAuthority, then Expired.
    for (auto const& entry : kFlags) {
        if (flags & entry.flag)
            problems.push_back(entry.problem);
    }
    // The list is never empty: no flags, or only ones the table does not hold, still yield one
    // problem to show.
    if (problems.empty())
        problems.push_back(shell::CertificateProblem::Unverifiable);
    return problems;
}

shell::NetworkState networkState(bool available)
{
    return available ? shell::NetworkState::Online : shell::NetworkState::Offline;
}

std::string currentUri(WebKitWebView* webView)
{
    // The engine has no address before the first load, and a std::string must not be built from
    // null.
    char const* uri = webkit_web_view_get_uri(webView);
    return uri ? uri : "";
}

}

// Online is only an assumption until watchNetwork reads the real state.
GtkLoadRecovery::GtkLoadRecovery(WebKitWebView* webView, shell::RecoveryTiming timing)
    : m_webView(retained(webView))
    , m_recovery(*this, shell::NetworkState::Online, randomNonce, timing)
{
    g_signal_connect(webView, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(webView, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(webView, "load-failed-with-tls-errors", G_CALLBACK(onLoadFailedWithTlsErrors), this);
    g_signal_connect(webView, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
}

GtkLoadRecovery::~GtkLoadRecovery()
{
    stopTimer(shell::RecoveryTimer::Retry);
    stopTimer(shell::RecoveryTimer::Commit);
    g_signal_handlers_disconnect_by_data(m_webView.get(), this);
    if (m_networkMonitor)
        g_signal_handlers_disconnect_by_data(m_networkMonitor.get(), this);
}

void GtkLoadRecovery::watchNetwork()
{
    // Called on every load-failed signal; the connections are made only once, since a second set
    // would report each change again.
    if (m_networkMonitor)
        return;
    m_networkMonitor = retained(g_network_monitor_get_default());
    if (!m_networkMonitor)
        return;
    // Monitors that follow the system's network service say so through the property alone, and
    // those that follow the routing table through the signal.
    g_signal_connect(m_networkMonitor.get(), "network-changed", G_CALLBACK(onNetworkChanged), this);
    g_signal_connect(m_networkMonitor.get(), "notify::network-available", G_CALLBACK(onNetworkAvailableNotify), this);
    // The signals tell only of changes, so the state at this moment is passed on by hand.
    m_recovery.networkChanged(networkState(g_network_monitor_get_network_available(m_networkMonitor.get())), shell::RecoveryClock::now());
}

void GtkLoadRecovery::onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer self)
{
    auto& recovery = static_cast<GtkLoadRecovery*>(self)->m_recovery;
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        recovery.loadStarted();
        break;
    case WEBKIT_LOAD_COMMITTED:
        // Read at commit, when redirects are done: a load of address A redirected to B is reported
        // as B.
        recovery.loadCommitted(currentUri(webView), shell::RecoveryClock::now());
        break;
    // WebKit also sends this after a failed load, so loadEnded can follow loadFailed for the same
    // load.
    case WEBKIT_LOAD_FINISHED:
        recovery.loadEnded();
        break;
    case WEBKIT_LOAD_REDIRECTED:
        break;
    }
}

gboolean GtkLoadRecovery::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingUri, GError* error, gpointer self)
{
    auto* recovery = static_cast<GtkLoadRecovery*>(self);
    // This must come first: on a first failure without a network it turns the assumed Online into
    // Offline before loadFailed runs.
    recovery->watchNetwork();
    recovery->m_recovery.loadFailed(failingUri ? failingUri : "", loadErrorKind(error), error ? error->message : "",
        shell::RecoveryClock::now());
    // Handled: the engine's own error page, dark text on the dark window, is never shown.
    return TRUE;
}

// A rejected certificate does not go through loadErrorKind: the flags can name several problems at
// once, where a GError has one code. Unlike onLoadFailed, this neither starts the network watch
// nor passes on the time.
gboolean GtkLoadRecovery::onLoadFailedWithTlsErrors(WebKitWebView*, gchar* failingUri, GTlsCertificate*, GTlsCertificateFlags errors, gpointer self)
{
    // No exception is ever made for the certificate: the page says what is wrong, and the load
    // stays failed.
    static_cast<GtkLoadRecovery*>(self)->m_recovery.certificateRejected(failingUri ? failingUri : "", certificateProblems(errors), "");
    return TRUE;
}

void GtkLoadRecovery::onNetworkChanged(GNetworkMonitor*, gboolean available, gpointer self)
{
    static_cast<GtkLoadRecovery*>(self)->m_recovery.networkChanged(networkState(available), shell::RecoveryClock::now());
}

void GtkLoadRecovery::onNetworkAvailableNotify(GNetworkMonitor* monitor, GParamSpec*, gpointer self)
{
    // A property notification carries no value, so it is read from the monitor. A change announced
    // both ways reaches networkChanged twice with the same state.
    static_cast<GtkLoadRecovery*>(self)->m_recovery.networkChanged(networkState(g_network_monitor_get_network_available(monitor)),
        shell::RecoveryClock::now());
}

void GtkLoadRecovery::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self)
{
    static_cast<GtkLoadRecovery*>(self)->m_recovery.webProcessTerminated();
}

gboolean GtkLoadRecovery::onRetryTimer(gpointer self)
{
    auto* recovery = static_cast<GtkLoadRecovery*>(self);
    // Cleared before the call, so that a timer started from within it keeps its id; clearing
    // afterwards would lose the new id and leave that source out of stopTimer's reach.
    recovery->m_retryTimer = 0;
    recovery->m_recovery.retryDue(shell::RecoveryClock::now());
    return G_SOURCE_REMOVE;
}

gboolean GtkLoadRecovery::onCommitTimer(gpointer self)
{
    auto* recovery = static_cast<GtkLoadRecovery*>(self);
    recovery->m_commitTimer = 0;
    recovery->m_recovery.commitTimedOut();
    return G_SOURCE_REMOVE;
}

void GtkLoadRecovery::showFailurePage(std::string const& html, std::string const& address)
{
    // The failed address is the page's address and origin, so the page has the rights of the page
    // that failed and no more.
    webkit_web_view_load_alternate_html(m_webView.get(), html.c_str(), address.c_str(), address.c_str());
}

void GtkLoadRecovery::load(std::string const& address)
{
    webkit_web_view_load_uri(m_webView.get(), address.c_str());
}

void GtkLoadRecovery::stopLoading()
{
    webkit_web_view_stop_loading(m_webView.get());
}

// Gives the field itself, not a copy, so that startTimer and stopTimer can write the id through
// it.
unsigned& GtkLoadRecovery::timerSource(shell::RecoveryTimer timer)
{
    switch (timer) {
    case shell::RecoveryTimer::Retry:
        return m_retryTimer;
    case shell::RecoveryTimer::Commit:
        return m_commitTimer;
    }
    return m_retryTimer;
}

void GtkLoadRecovery::startTimer(shell::RecoveryTimer timer, std::chrono::milliseconds delay)
{
    // At most one source runs per timer: starting Retry with 1000 ms and again with 5000 ms leaves
    // only the second. Without this the first would still fire, its id overwritten.
    stopTimer(timer);
    GSourceFunc callback = nullptr;
    switch (timer) {
    case shell::RecoveryTimer::Retry:
        callback = onRetryTimer;
        break;
    case shell::RecoveryTimer::Commit:
        callback = onCommitTimer;
        break;
    }
    // The delay must not be negative: in the cast, -1 ms would become 4294967295 ms, about 49
    // days.
    timerSource(timer) = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), callback, this, nullptr);
}

void GtkLoadRecovery::stopTimer(shell::RecoveryTimer timer)
{
    unsigned& source = timerSource(timer);
    if (source)
        g_source_remove(source);
    // Zero means not running, so a second stop does nothing; GLib complains when asked to remove
    // an id it does not know.
    source = 0;
}

bool GtkLoadRecovery::isLoading() const
{
    return webkit_web_view_is_loading(m_webView.get());
}

}
