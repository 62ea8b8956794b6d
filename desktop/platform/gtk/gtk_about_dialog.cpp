/*
 * Builds a GTK About dialog from optional metadata, setting only the fields that are present, and
 * shows it without waiting for an answer. Texts go in first, then the logo, taken from the
 * metadata's pixels or else from the parent window's icon. The first response destroys the dialog,
 * so a caller that keeps the returned pointer must not use it after that.
 */
#include "platform/gtk/gtk_about_dialog.h"

#include "platform/gtk/glib_ptr.h"

#include <vector>

namespace quorvel::gtk {

namespace {

GObjectPtr<GdkPixbuf> pixbufOf(WindowIcon const& icon)
{
    // The pixels must be tightly packed RGBA, four bytes each: a 32 by 32 icon needs exactly 4096
    // bytes. Any other length, or a zero side, gives null.
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t(icon.width) * icon.height * 4)
        return nullptr;
    // g_bytes_new copies the pixels and the pixbuf keeps its own reference to the copy, so the
    // result does not depend on `icon` staying alive.
    GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width), int(icon.height), int(icon.width) * 4));
    g_bytes_unref(pixels);
    return pixbuf;
}

void setLogo(GtkAboutDialog* dialog, GtkWindow* parent, bridge::AboutMetadata const& about)
{
    if (about.icon) {
        if (auto pixbuf = pixbufOf(*about.icon))
            gtk_about_dialog_set_logo(dialog, pixbuf.get());
        // An icon that is present but malformed leaves the logo unset; the parent's icon is used
        // only when the metadata has none.
        return;
    }
    if (GdkPixbuf* icon = parent ? gtk_window_get_icon(parent) : nullptr)
        gtk_about_dialog_set_logo(dialog, icon);
}

void setAuthors(GtkAboutDialog* dialog, std::vector<std::string> const& authors)
{
    std::vector<char const*> names;
    for (auto const& author : authors)
        names.push_back(author.c_str());
    // GTK finds the end of the list by this null, and copies the strings before the call returns.
    names.push_back(nullptr);
    gtk_about_dialog_set_authors(dialog, names.data());
}

void setTexts(GtkAboutDialog* dialog, bridge::AboutMetadata const& about)
{
    if (about.name)
        gtk_about_dialog_set_program_name(dialog, about.name->c_str());
    if (about.version)
        gtk_about_dialog_set_version(dialog, about.version->c_str());
    else if (about.shortVersion)
        gtk_about_dialog_set_version(dialog, about.shortVersion->c_str());
    if (about.comments)
        gtk_about_dialog_set_comments(dialog, about.comments->c_str());
    if (about.copyright)
        gtk_about_dialog_set_copyright(dialog, about.copyright->c_str());
    if (about.license)
        gtk_about_dialog_set_license(dialog, about.license->c_str());
    if (about.website)
        gtk_about_dialog_set_website(dialog, about.website->c_str());
    if (about.websiteLabel)
        gtk_about_dialog_set_website_label(dialog, about.websiteLabel->c_str());
    if (about.authors)
        setAuthors(dialog, *about.authors);
    if (about.credits) {
        char const* credits[] = { about.credits->c_str(), nullptr };
        gtk_about_dialog_add_credit_section(dialog, "Credits", credits);
    }
}

}

GtkWidget* openAboutDialog(GtkWindow* parent, bridge::AboutMetadata const& about)
{
    GtkWidget* widget = gtk_about_dialog_new();
    auto* dialog = GTK_ABOUT_DIALOG(widget);
    setTexts(dialog, about);
    setLogo(dialog, parent, about);
    if (parent) {
        gtk_window_set_transient_for(GTK_WINDOW(widget), parent);
        gtk_window_set_destroy_with_parent(GTK_WINDOW(widget), TRUE);
    }
    g_signal_connect(widget, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_window_present(GTK_WINDOW(widget));
    return widget;
}

}
