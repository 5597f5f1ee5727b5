/*
 * Reads HTML from the system clipboard as a chain of asynchronous GTK requests: first the list of
 * offered targets, then the HTML, then, if a known source target is on offer, the address of the
 * page it came from. One heap object passes from callback to callback as user data and gathers the
 * results. Each path through the chain ends in the same final step, which calls the caller back
 * and frees the object.
 */
#include "gtk_clipboard.h"

#include <gtk/gtk.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "../text_utf8.h"

namespace pendyx::gtk {

namespace {

// Targets that name the page a copy came from, first found wins.
constexpr std::array<const char*, 2> kSourceTargets = {"text/x-moz-url-priv", "chromium/x-source-url"};

// Owned by whichever request or timer is pending, one at a time. The target and HTML steps share
// the count of tries, so the retry waits add up to at most 5 times 30 ms, or 150 ms.
struct Reading {
  std::function<void(Answer<ClipboardMarkup>)> done;
  ClipboardMarkup markup;
  GdkAtom source = GDK_NONE;
  int tries = 0;
};

// A read that overlaps the web view's own read of the clipboard can come
// back failed: it is asked again, a few times.
constexpr int kTries = 5;
constexpr guint kRetryMs = 30;

void on_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer user_data);
void on_html(GtkClipboard* clipboard, GtkSelectionData* data, gpointer user_data);

// GTK reports a failed read as a negative length; zero is a successful read of empty data and is
// not retried.
bool failed(GtkSelectionData* data) { return !data || gtk_selection_data_get_length(data) < 0; }

void retry(Reading* reading, bool targets) {
  reading->tries += 1;
  struct Again {
    Reading* reading;
    bool targets;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kRetryMs,
      +[](gpointer p) -> gboolean {
        const auto* again = static_cast<Again*>(p);
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        if (again->targets) {
          gtk_clipboard_request_targets(clipboard, on_targets, again->reading);
        } else {
          gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string("text/html"), on_html, again->reading);
        }
        return G_SOURCE_REMOVE;
      },
      new Again{reading, targets}, [](gpointer p) { delete static_cast<Again*>(p); });
}

std::string_view bytes_of(GtkSelectionData* data) {
  if (!data) return {};
  const gint length = gtk_selection_data_get_length(data);
  const guchar* bytes = gtk_selection_data_get_data(data);
  if (length <= 0 || !bytes) return {};
  return {reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)};
}

void finish(Reading* reading) {
  // Takes ownership first, so the reading is freed even when the callback throws.
  std::unique_ptr<Reading> owned(reading);
  owned->done(Answer<ClipboardMarkup>::of(std::move(owned->markup)));
}

void on_source(GtkClipboard*, GtkSelectionData* data, gpointer user_data) {
  auto* reading = static_cast<Reading*>(user_data);
  // A failed read is not retried here: it gives an empty view, and the markup is still delivered.
  reading->markup.source_url = clipboard_source_url(bytes_of(data));
  finish(reading);
}

void on_html(GtkClipboard* clipboard, GtkSelectionData* data, gpointer user_data) {
  auto* reading = static_cast<Reading*>(user_data);
  if (failed(data) && reading->tries < kTries) return retry(reading, false);
  reading->markup.html = clipboard_text(bytes_of(data));
  if (reading->markup.html.empty() || reading->source == GDK_NONE) return finish(reading);
  gtk_clipboard_request_contents(clipboard, reading->source, on_source, reading);
}

void on_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer user_data) {
  auto* reading = static_cast<Reading*>(user_data);
  // A null list means the read failed. After the last try it falls through, and the caller gets
  // empty markup, not an error.
  if (!atoms && reading->tries < kTries) return retry(reading, true);
  const GdkAtom html = gdk_atom_intern_static_string("text/html");
  bool has_html = false;
  for (gint i = 0; i < count; ++i) has_html = has_html || atoms[i] == html;
  for (const char* name : kSourceTargets) {
    const GdkAtom wanted = gdk_atom_intern_static_string(name);
    for (gint i = 0; i < count && reading->source == GDK_NONE; ++i) {
      if (atoms[i] == wanted) reading->source = wanted;
    }
  }
  if (!has_html) return finish(reading);
  gtk_clipboard_request_contents(clipboard, html, on_html, reading);
}

}  // namespace

void read_clipboard_markup(std::function<void(Answer<ClipboardMarkup>)> done) {
  auto* reading = new Reading{std::move(done), {}, GDK_NONE};
  gtk_clipboard_request_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_targets, reading);
}

}  // namespace pendyx::gtk
