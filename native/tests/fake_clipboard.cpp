// Desktop tests: holds the X clipboard as a browser's copy does, with
// text/html and text/plain together, until it is stopped or another
// program takes the clipboard.
//
//   pendyx-fake-clipboard HTML_FILE TEXT_FILE [SOURCE_URL]
//
// With SOURCE_URL it also offers the address of the page copied from, in
// UTF-16 as a browser's private target (text/x-moz-url-priv) holds it.
//
// Prints "ready" once it owns the clipboard.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Contents {
  std::string html;
  std::string text;
  std::string source;  // UTF-16LE
};

enum Target : guint { kHtml, kText, kSource };

bool read_file(const char* path, std::string& out) {
  gchar* data = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(path, &data, &size, &error)) {
    std::fprintf(stderr, "%s\n", error->message);
    g_error_free(error);
    return false;
  }
  out.assign(data, size);
  g_free(data);
  return true;
}

void get_contents(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer user_data) {
  const auto* contents = static_cast<const Contents*>(user_data);
  if (info == kHtml || info == kSource) {
    const std::string& bytes = info == kHtml ? contents->html : contents->source;
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
  } else {
    gtk_selection_data_set_text(selection, contents->text.data(), static_cast<gint>(contents->text.size()));
  }
}

// Another owner took the clipboard: nothing is left to serve.
void clear_contents(GtkClipboard*, gpointer) { gtk_main_quit(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s HTML_FILE TEXT_FILE [SOURCE_URL]\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  static Contents contents;
  if (!read_file(argv[1], contents.html) || !read_file(argv[2], contents.text)) return 1;
  if (argc == 4) {
    for (const char* c = argv[3]; *c; ++c) contents.source.append({*c, '\0'});
  }

  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, kHtml);
  gtk_target_list_add_text_targets(list, kText);
  if (!contents.source.empty()) gtk_target_list_add(list, gdk_atom_intern_static_string("text/x-moz-url-priv"), 0, kSource);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), get_contents, clear_contents, &contents)) {
    std::fprintf(stderr, "could not take the clipboard\n");
    return 1;
  }
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
  std::printf("ready\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}
