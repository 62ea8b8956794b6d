/*
 * Stands between the engine's callbacks for one web view and the application's handlers.
 * Navigation and drag questions go to a handler when one is set and otherwise get a fixed answer,
 * while scripts wait in a queue until a page has committed. The queue is flushed on the first
 * commit alone, so attach() has to come before it. The native web view is borrowed through a raw
 * pointer, which detach() must clear once that view is gone.
 */
#include "shell/web_view.h"

#include "core/log.h"
#include "shell/permission_policy.h"

namespace quorvel::shell {

WebView::WebView(std::string label, std::string windowLabel)
    : m_identity { .windowLabel = std::move(windowLabel), .webViewLabel = std::move(label) }
{
}

void WebView::attach(NativeWebView& native)
{
    m_native = &native;
}

void WebView::detach()
{
    m_native = nullptr;
    m_pendingScripts.clear();
}

void WebView::evaluateScript(std::string script)
{
    if (!m_committed || !m_native) {
        m_pendingScripts.push_back(std::move(script));
        return;
    }
    m_native->evaluateScript(script);
}

NavigationDecision WebView::decideNavigation(std::string const& url)
{
    // Without a handler every navigation is allowed, so any restriction rests on the handler.
    return m_navigationHandler ? m_navigationHandler(url) : NavigationDecision::Allow;
}

void WebView::pageLoadCommitted(std::string const& url)
{
    // Read before the flag is set: later commits must not count as the first.
    bool const first = !m_committed;
    m_committed = true;
    m_committedUrl = url;
    // The flag and address are already set, so the handler sees the new committedUrl(), and a
    // script it evaluates runs at once, ahead of the queued ones.
    if (m_pageLoadHandler)
        m_pageLoadHandler(PageLoadEvent::Started, url);
    // Tested after the handler has run, since the handler could have led to a detach().
    if (!first || !m_native)
        return;
    auto pending = std::move(m_pendingScripts);
    m_pendingScripts.clear();
    for (auto const& script : pending)
        m_native->evaluateScript(script);
}

void WebView::pageLoadFinished(std::string const& url)
{
    if (m_pageLoadHandler)
        m_pageLoadHandler(PageLoadEvent::Finished, url);
}

DownloadDecision WebView::decideDownload(std::string const&)
{
    // Nothing is ever saved. Refusing is what the application does, not an error: a debug
    // message says so, without the address, since a chat service's download links may carry a
    // token.
    logDebug("a download was refused, nothing is saved");
    return DownloadDecision::Cancel;
}

PermissionDecision WebView::decidePermission(PermissionKind kind)
{
    // Decided by the kind alone: no page address plays a part and no handler can change it.
    return permissionDecision(kind);
}

FileChooserOptions WebView::fileChooserOptions(FileChooserRequest const& request)
{
    return {
        .selection = request.allowsDirectories ? FileChooserSelection::Folders : FileChooserSelection::Files,
        .multiple = request.allowsMultiple,
    };
}

DragDisposition WebView::handleDrag(DragEvent const& event)
{
    return m_dragDropHandler ? m_dragDropHandler(event) : DragDisposition::PassedOn;
}

ContextMenuPlan WebView::contextMenu(ContextMenuRequest const& request)
{
    return planContextMenu(request, m_desktopOpenHandler ? DesktopHandler::Available : DesktopHandler::Missing);
}

void WebView::openInBrowser(OpenInBrowser const& item)
{
    // The plan only offers qualifying addresses; asking again keeps a backend's mistake from
    // handing on anything else.
    bool const qualifies = item.target == OpenInBrowser::Target::Link ? linkOpensInBrowser(item.address) : imageOpensInBrowser(item.address);
    if (qualifies && m_desktopOpenHandler)
        m_desktopOpenHandler(item.address);
}

void WebView::webProcessTerminated()
{
    if (m_terminationHandler)
        m_terminationHandler();
}

Result<bridge::WebViewState> WebView::state() const
{
    if (!m_native)
        return fail("web view " + label() + " has no native web view");
    // Bounds and scale are read from the native web view on each call, so there is no copy to keep
    // in step.
    return bridge::WebViewState { label(), windowLabel(), m_native->bounds(), m_native->scaleFactor() };
}

}
