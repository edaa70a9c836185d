// The dialogs are shown, not run: gtk_native_dialog_run would hold its caller (and so the
// command thread) until the user answers. The response callback answers instead, and then
// shows the next dialog that waited.
#include "platform/dialogs.h"

#include <gtk/gtk.h>

#include <deque>
#include <memory>
#include <utility>

namespace platform {
namespace {

// Holds each dialog request as a function that builds the chooser plus the answer to call, so GTK
// objects are made only when a request's turn comes. Both public show functions push onto one
// shared queue; show_next takes its front while no dialog is open, and the response handler clears
// the flag, answers and calls show_next again. Under TOLVANE_AUTOMATION, a second part finds the
// visible choosers, steers a single open one to a path and polls it from a timer until it has
// closed.
struct Request {
    std::function<GtkFileChooserNative*()> make;
    DialogAnswer done;
};

// GTK thread only. Never destroyed: a waiting answer must not run from an exit's destructors.
std::deque<Request>& waiting = *new std::deque<Request>;
bool dialog_open = false;

void show_next();

// Takes ownership of the heap-allocated answer that show_next attached to the signal, so it is
// freed on return. A response other than accept, or a chooser that gives no local file name,
// leaves the path empty.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<DialogAnswer> done(static_cast<DialogAnswer*>(data));
    std::optional<std::filesystem::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (name) {
            chosen = std::filesystem::path(name);
            g_free(name);
        }
    }
    // The file name is read before this, since it drops the reference that creating the dialog
    // gave.
    g_object_unref(dialog);
    // Cleared before the answer runs, so an answer that asks for another dialog can open one at
    // once. That sets the flag again, and the show_next call below then returns without opening a
    // second.
    dialog_open = false;
    (*done)(std::move(chosen));
    show_next();
}

void show_next() {
    if (dialog_open || waiting.empty()) return;
    // Taken off the queue before anything is built, so each request is shown once and in the order
    // it was asked for.
    Request next = std::move(waiting.front());
    waiting.pop_front();
    GtkFileChooserNative* dialog = next.make();
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response),
                     new DialogAnswer(std::move(next.done)));
    dialog_open = true;
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void show(std::function<GtkFileChooserNative*()> make, DialogAnswer done) {
    waiting.push_back({std::move(make), std::move(done)});
    show_next();
}

}  // namespace

void show_folder_dialog(std::string title, std::optional<std::filesystem::path> start_folder,
                        DialogAnswer done) {
    // The lambda owns its strings because it may run long after this call has returned, when an
    // earlier dialog closes.
    show(
        [title = std::move(title), start_folder = std::move(start_folder)] {
            GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
                title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
            if (start_folder) {
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog),
                                                    start_folder->c_str());
            }
            return dialog;
        },
        std::move(done));
}

void show_save_dialog(SaveDialogOptions options, DialogAnswer done) {
    show(
        [options = std::move(options)] {
            GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
                options.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
            GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
            // The chooser asks about an existing file itself, before it reports acceptance.
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (options.start_folder) {
                gtk_file_chooser_set_current_folder(chooser, options.start_folder->c_str());
            }
            // Sets the name as typed text, which works for a file that does not exist yet.
            gtk_file_chooser_set_current_name(chooser, options.suggested_name.c_str());
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, options.filter_name.c_str());
            gtk_file_filter_add_pattern(filter, options.filter_pattern.c_str());
            gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the reference
            return dialog;
        },
        std::move(done));
}

std::filesystem::path save_dialog_start_folder() {
    return save_dialog_start_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS),
                                    g_get_home_dir());
}

std::filesystem::path save_dialog_start_folder(const char* documents,
                                               const std::filesystem::path& home) {
    std::error_code error;
    // A null, empty or missing Documents path falls through to home. The error_code form makes a
    // failed lookup count as "not a folder" instead of throwing.
    if (documents != nullptr && *documents != '\0' &&
        std::filesystem::is_directory(documents, error)) {
        return documents;
    }
    return home;
}

#if TOLVANE_AUTOMATION
namespace {

// Finds choosers drawn by GTK in this process; one shown through the portal belongs to another
// process and is not listed. The widgets are borrowed, and g_list_free releases just the list.
std::vector<GtkWidget*> visible_choosers() {
    std::vector<GtkWidget*> found;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it; it = it->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
            found.push_back(GTK_WIDGET(it->data));
        }
    }
    g_list_free(windows);
    return found;
}

std::string owned_text(gchar* text) {
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

// One close in progress: first until the chooser names the path, then until it has closed.
struct Closing {
    GtkWidget* dialog;  // referenced while this lives
    std::optional<std::filesystem::path> path;
    std::function<void(util::Status)> done;
    bool pressed = false;
    // Both phases share this budget, so slow navigation leaves less time for closing.
    int ticks_left = 200;  // 10 s at 50 ms

    static gboolean tick(gpointer data) {
        auto* closing = static_cast<Closing*>(data);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(closing->dialog);
        // Tested before the countdown, so a dialog that closed by the last tick still counts as
        // success.
        if (closing->pressed && !gtk_widget_get_visible(closing->dialog)) {
            return closing->finish({});
        }
        if (--closing->ticks_left == 0) {
            return closing->finish(util::fail(closing->pressed
                                                  ? "The dialog did not close."
                                                  : "The dialog never showed the path."));
        }
        if (closing->pressed) return G_SOURCE_CONTINUE;
        if (closing->path &&
            owned_text(gtk_file_chooser_get_filename(chooser)) != closing->path->native()) {
            // A folder is chosen by standing in it with nothing selected.
            if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) {
                gtk_file_chooser_unselect_all(chooser);
            }
            return G_SOURCE_CONTINUE;
        }
        // Reached on the first tick when cancelling, otherwise once the chooser reports exactly
        // the wanted path.
        GtkWidget* button = gtk_dialog_get_widget_for_response(
            GTK_DIALOG(closing->dialog), closing->path ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
        if (!button) return closing->finish(util::fail("The dialog has no such button."));
        // Set before the click, because the button's handlers run inside gtk_button_clicked.
        // Success is judged on a later tick.
        closing->pressed = true;
        gtk_button_clicked(GTK_BUTTON(button));
        return G_SOURCE_CONTINUE;
    }

    // Moves the answer out and deletes the object before calling it, so the answer may start
    // another close. The caller must return this value at once: the object is gone, and the value
    // removes the timer.
    gboolean finish(util::Status status) {
        g_object_unref(dialog);
        auto answer = std::move(done);
        delete this;
        answer(std::move(status));
        return G_SOURCE_REMOVE;
    }
};

}  // namespace

std::vector<ShownDialog> shown_dialogs() {
    std::vector<ShownDialog> shown;
    for (GtkWidget* dialog : visible_choosers()) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        ShownDialog entry;
        const gchar* title = gtk_window_get_title(GTK_WINDOW(dialog));
        entry.title = title ? title : "";
        entry.current_folder = owned_text(gtk_file_chooser_get_current_folder(chooser));
        entry.save = gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE;
        if (entry.save) entry.current_name = owned_text(gtk_file_chooser_get_current_name(chooser));
        shown.push_back(std::move(entry));
    }
    return shown;
}

void close_shown_dialog(std::optional<std::filesystem::path> path,
                        std::function<void(util::Status)> done) {
    // Exactly one dialog must be visible; with none, the answer comes before this returns, as "0
    // dialogs are open."
    std::vector<GtkWidget*> shown = visible_choosers();
    if (shown.size() != 1) {
        done(util::fail(std::to_string(shown.size()) + " dialogs are open."));
        return;
    }
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(shown.front());
    if (path) {
        if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
            // For /tmp/out/a.csv this opens /tmp/out and types a.csv, so the file need not exist.
            gtk_file_chooser_set_current_folder(chooser, path->parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, path->filename().c_str());
        } else {
            gtk_file_chooser_set_current_folder(chooser, path->c_str());
        }
    }
    // The extra reference keeps the widget valid for the visibility test after the response
    // handler has released the dialog.
    auto* closing =
        new Closing{GTK_WIDGET(g_object_ref(shown.front())), std::move(path), std::move(done)};
    // The chooser loads folders asynchronously, so the button is pressed from the timer once the
    // path shows, not here.
    g_timeout_add(50, Closing::tick, closing);
}
#endif

}  // namespace platform
