#pragma once

#include "platform/gtk/glib_ptr.h"
#include "shell/load_recovery.h"

#include <webkit2/webkit2.h>

namespace quorvel::gtk {

// Turns the engine's load events, its load failures and the system's network monitor into calls
// on the shell's LoadRecovery, and does what it asks: show the failure page as alternate content
// under the failed address, load again, and run its two timers. The failure page replaces the
// engine's own error page, which is never shown. Its signal handlers and timers live as long as
// it does.
class GtkLoadRecovery final : private shell::LoadRecovery::Driver {
public:
    GtkLoadRecovery(WebKitWebView*, shell::RecoveryTiming);
    ~GtkLoadRecovery() override;

    GtkLoadRecovery(GtkLoadRecovery const&) = delete;
    GtkLoadRecovery& operator=(GtkLoadRecovery const&) = delete;

private:
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingUri, GError*, gpointer self);
    static gboolean onLoadFailedWithTlsErrors(WebKitWebView*, gchar* failingUri, GTlsCertificate*, GTlsCertificateFlags, gpointer self);
    static void onNetworkChanged(GNetworkMonitor*, gboolean available, gpointer self);
    static void onNetworkAvailableNotify(GNetworkMonitor*, GParamSpec*, gpointer self);
    static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static gboolean onRetryTimer(gpointer self);
    static gboolean onCommitTimer(gpointer self);

    // The network monitor is asked for only once a load has failed, so a start with a working
    // network never waits for it.
    void watchNetwork();

    void showFailurePage(std::string const& html, std::string const& address) override;
    void load(std::string const& address) override;
    void stopLoading() override;
    void startTimer(shell::RecoveryTimer, std::chrono::milliseconds delay) override;
    void stopTimer(shell::RecoveryTimer) override;
    bool isLoading() const override;

    unsigned& timerSource(shell::RecoveryTimer);

    GObjectPtr<WebKitWebView> m_webView;
    GObjectPtr<GNetworkMonitor> m_networkMonitor;
    unsigned m_retryTimer = 0;
    unsigned m_commitTimer = 0;
    shell::LoadRecovery m_recovery;
};

}
