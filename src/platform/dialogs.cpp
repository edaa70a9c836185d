#include "platform/dialogs.h"

#include <gtk/gtk.h>

namespace platform {
namespace {

std::optional<std::filesystem::path> run_modal(GtkFileChooserNative* dialog) {
    std::optional<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (name) {
            chosen = std::filesystem::path(name);
            g_free(name);
        }
    }
    g_object_unref(dialog);
    return chosen;
}

}  // namespace

std::optional<std::filesystem::path> run_folder_dialog(
    const GtkThreadRunner& run_on_gtk_thread, const std::string& title,
    const std::optional<std::filesystem::path>& start_folder) {
    std::optional<std::filesystem::path> chosen;
    run_on_gtk_thread([&] {
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        if (start_folder) {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start_folder->c_str());
        }
        chosen = run_modal(dialog);
    });
    return chosen;
}

std::optional<std::filesystem::path> run_save_dialog(const GtkThreadRunner& run_on_gtk_thread,
                                                     const SaveDialogOptions& options) {
    std::optional<std::filesystem::path> chosen;
    run_on_gtk_thread([&] {
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            options.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_current_name(chooser, options.suggested_name.c_str());
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, options.filter_name.c_str());
        gtk_file_filter_add_pattern(filter, options.filter_pattern.c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the reference
        chosen = run_modal(dialog);
    });
    return chosen;
}

}  // namespace platform
