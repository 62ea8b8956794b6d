/*
 * Turns GTK's drag signals on a web view into Enter, Over, Drop and Leave events for the shell,
 * and leaves to the engine a drag the shell does not consume. The static handlers find their
 * object in the user data and work on the state kept in m_state. Entering and dropping both ask
 * for the file list through requestPaths and go on in received, which can run within that same
 * call, so the state is set before asking. A leave is held back in an idle callback, which a drop
 * or a motion inside the view cancels.
 */
#include "platform/gtk/gtk_drag_drop.h"

#include "platform/gtk/callback_guard.h"

#include <string>
#include <vector>

namespace quorvel::gtk {

namespace {

GdkAtom uriListTarget()
{
    return gdk_atom_intern_static_string("text/uri-list");
}

bool carriesUris(GdkDragContext* context)
{
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) == uriListTarget())
            return true;
    }
    return false;
}

// Local paths of the dragged files; entries that are not local files are left out.
std::vector<std::string> filePaths(GtkSelectionData* data)
{
    std::vector<std::string> paths;
    // Null is what requestPaths passes on when no file list is offered; GTK gives a negative
    // length for a failed transfer.
    if (!data || gtk_selection_data_get_length(data) <= 0)
        return paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris)
        return paths;
    for (gchar** uri = uris; *uri; ++uri) {
        if (GCharPtr path { g_filename_from_uri(*uri, nullptr, nullptr) })
            paths.emplace_back(path.get());
    }
    g_strfreev(uris);
    return paths;
}

}

GtkDragDrop::GtkDragDrop(WebKitWebView* webView, shell::WebViewClient& client)
    : m_webView(retained(webView))
    , m_client(client)
{
    // Connected handlers run before the engine's own, which they stop for consumed drags.
    g_signal_connect(webView, "drag-motion", G_CALLBACK(onMotion), this);
    g_signal_connect(webView, "drag-drop", G_CALLBACK(onDrop), this);
    g_signal_connect(webView, "drag-data-received", G_CALLBACK(onDataReceived), this);
    g_signal_connect(webView, "drag-leave", G_CALLBACK(onLeave), this);
}

GtkDragDrop::~GtkDragDrop()
{
    // The idle callback holds a bare pointer to this object, so it must not outlive it.
    if (m_pendingLeave)
        g_source_remove(m_pendingLeave);
    g_signal_handlers_disconnect_by_data(m_webView.get(), this);
}

bool GtkDragDrop::startedInPage(GdkDragContext* context) const
{
    // Text or an element dragged inside the page stays the page's own drag.
    return gtk_drag_get_source_widget(context) == GTK_WIDGET(m_webView.get());
}

bool GtkDragDrop::report(shell::DragEvent event)
{
    // A drag the shell could not take goes on to the engine.
    return guardCallback("a drag event", false, [&] { return m_client.handleDrag(event) == shell::DragDisposition::Consumed; });
}

gboolean GtkDragDrop::onMotion(GtkWidget*, GdkDragContext* context, int x, int y, guint time, gpointer self)
{
    return static_cast<GtkDragDrop*>(self)->motion(context, x, y, time) ? TRUE : FALSE;
}

gboolean GtkDragDrop::onDrop(GtkWidget*, GdkDragContext* context, int x, int y, guint time, gpointer self)
{
    return static_cast<GtkDragDrop*>(self)->drop(context, x, y, time) ? TRUE : FALSE;
}

void GtkDragDrop::onDataReceived(GtkWidget* widget, GdkDragContext* context, int, int, GtkSelectionData* data, guint, guint time, gpointer self)
{
    auto* dragDrop = static_cast<GtkDragDrop*>(self);
    // Data the engine asked for itself goes on to the engine.
    if (dragDrop->startedInPage(context) || dragDrop->m_awaitedData == 0)
        return;
    // One answer settles one request; stopping the emission keeps from the engine a file list it
    // did not ask for.
    --dragDrop->m_awaitedData;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    dragDrop->received(context, data, time);
}

void GtkDragDrop::onLeave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self)
{
    auto* dragDrop = static_cast<GtkDragDrop*>(self);
    if (dragDrop->startedInPage(context))
        return;
    switch (dragDrop->m_state) {
    case State::Outside:
        return;
    case State::PassedOn:
        // The emission is not stopped here, so the engine learns that the drag it was given has
        // left.
        dragDrop->m_state = State::Outside;
        return;
    case State::Entering:
    case State::Inside:
    case State::Dropping:
        g_signal_stop_emission_by_name(widget, "drag-leave");
        dragDrop->leave();
        return;
    }
}

bool GtkDragDrop::motion(GdkDragContext* context, int x, int y, guint time)
{
    if (startedInPage(context))
        return false;
    switch (m_state) {
    case State::PassedOn:
        return false;
    case State::Outside:
        m_state = State::Entering;
        m_x = x;
        m_y = y;
        requestPaths(context, time);
        break;
    case State::Entering:
    case State::Dropping:
        break;
    case State::Inside:
        cancelPendingLeave();
        m_x = x;
        m_y = y;
        if (!report({ .phase = shell::DragPhase::Over, .paths = {}, .x = m_x, .y = m_y })) {
            m_state = State::PassedOn;
            return false;
        }
        break;
    }
    // The state may have changed if the file list came at once.
    if (m_state == State::PassedOn)
        return false;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return true;
}

bool GtkDragDrop::drop(GdkDragContext* context, int x, int y, guint time)
{
    if (startedInPage(context))
        return false;
    switch (m_state) {
    // The leave that GTK sends before a drop has already moved a passed-on drag to Outside, so
    // returning false here hands its drop to the engine.
    case State::Outside:
    case State::Dropping:
        return false;
    case State::PassedOn:
        m_state = State::Outside;
        return false;
    case State::Entering:
    case State::Inside:
        break;
    }
    // Left pending, the leave would set the state to Outside while the file list is awaited;
    // received would then ignore the list and not finish the drag.
    cancelPendingLeave();
    m_droppedBeforeEnter = m_state == State::Entering;
    m_state = State::Dropping;
    m_x = x;
    m_y = y;
    requestPaths(context, time);
    return true;
}

void GtkDragDrop::received(GdkDragContext* context, GtkSelectionData* data, guint time)
{
    switch (m_state) {
    case State::Entering:
        m_state = State::Inside;
        if (!report({ .phase = shell::DragPhase::Enter, .paths = filePaths(data), .x = m_x, .y = m_y }))
            m_state = State::PassedOn;
        return;
    // A quick drop can have two requests open: motion makes m_awaitedData 1 and drop makes it 2.
    // The first answer reports Enter and Drop, and the second finds Outside and is ignored.
    case State::Dropping: {
        m_state = State::Outside;
        auto paths = filePaths(data);
        if (m_droppedBeforeEnter)
            report({ .phase = shell::DragPhase::Enter, .paths = paths, .x = m_x, .y = m_y });
        bool const consumed = report({ .phase = shell::DragPhase::Drop, .paths = std::move(paths), .x = m_x, .y = m_y });
        // The source waits for this call, so it is made even when the client declines; the second
        // flag is FALSE because a copy must not delete the original.
        gtk_drag_finish(context, consumed ? TRUE : FALSE, FALSE, time);
        return;
    }
    case State::Inside:
    case State::Outside:
    case State::PassedOn:
        return;
    }
}

void GtkDragDrop::leave()
{
    if (!m_pendingLeave)
        m_pendingLeave = g_idle_add(reportPendingLeave, this);
}

void GtkDragDrop::cancelPendingLeave()
{
    if (m_pendingLeave) {
        g_source_remove(m_pendingLeave);
        m_pendingLeave = 0;
    }
}

gboolean GtkDragDrop::reportPendingLeave(gpointer self)
{
    auto* dragDrop = static_cast<GtkDragDrop*>(self);
    dragDrop->m_pendingLeave = 0;
    // In Entering the client has not heard of the drag yet, so there is no Leave to report.
    bool const entered = dragDrop->m_state == State::Inside;
    dragDrop->m_state = State::Outside;
    if (entered)
        dragDrop->report({ .phase = shell::DragPhase::Leave, .paths = {}, .x = 0, .y = 0 });
    return G_SOURCE_REMOVE;
}

void GtkDragDrop::requestPaths(GdkDragContext* context, guint time)
{
    if (!carriesUris(context)) {
        received(context, nullptr, time);
        return;
    }
    // Counted before asking, so that an answer arriving within the call is recognised as this
    // object's.
    ++m_awaitedData;
    gtk_drag_get_data(GTK_WIDGET(m_webView.get()), context, uriListTarget(), time);
}

}
