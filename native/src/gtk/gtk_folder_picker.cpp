/*
 * Opens a native folder dialog and returns without waiting; the response handler later passes on
 * the choice, with no folder for a cancel or for a choice that has no local path.
 */
#include "gtk_folder_picker.h"

#include <gtk/gtk.h>

#include <memory>

namespace pendyx::gtk {

void pick_folder(std::function<void(Answer<std::optional<std::string>>)> done) {
  using Done = std::function<void(Answer<std::optional<std::string>>)>;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "Choose Backup Folder", nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                     // Takes back the heap copy made below, so it is freed after this one
                     // response.
                     std::unique_ptr<Done> finish(static_cast<Done*>(p));
                     std::optional<std::string> folder;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                         folder = name;
                         g_free(name);
                       }
                     }
                     // Drops the reference held since creation, which kept the dialog alive while
                     // it was shown.
                     g_object_unref(d);
                     (*finish)(Answer<std::optional<std::string>>::of(folder));
                   }),
                   new Done(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace pendyx::gtk
