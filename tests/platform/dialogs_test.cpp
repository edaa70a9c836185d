/*
 * Drives real GTK file choosers on a private X server and checks what they show and what they
 * answer. A test first asks display() for the server and skips if there is a reason to. It then
 * shows a dialog, queues DialogVisit::answer as an idle callback and turns the GTK loop with
 * spin_until. The callback records the visible dialog and responds to it, and the dialog's own
 * answer lands in an Answered variable through keep_in. The test of the start folder needs no
 * display.
 */
#include "platform/dialogs.h"

#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace platform {
namespace {

// An X server of the test's own (Xvfb), stopped by its pid when the process ends.
class PrivateDisplay {
  public:
    PrivateDisplay() {
        // Returning here leaves pid_ at -1, so the destructor has no server to stop.
        if (::access("/usr/bin/Xvfb", X_OK) != 0) {
            reason_ = "Xvfb is not installed";
            return;
        }
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            // The server chooses a free display number and writes it to this descriptor. The
            // descriptor stays open across exec because pipe does not mark its ends close-on-exec.
            std::string fd = std::to_string(ready[1]);
            // Without GLX: GDK would load Mesa's driver to choose visuals, and closing the
            // display unloads it with a block it leaked, which no suppression can name then.
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp",
                    "-extension", "GLX", "-screen", "0", "1024x768x24",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        // Xvfb writes the display number and a line feed once it accepts clients.
        std::string written;
        char byte = 0;
        // Ends at the line feed or when the pipe closes. The parent has closed its own write end
        // by now, so a server that dies early gives end of file here and not an endless wait.
        while (written.find('\n') == std::string::npos && ::read(ready[0], &byte, 1) == 1) {
            written.push_back(byte);
        }
        ::close(ready[0]);
        if (written.find('\n') == std::string::npos) {
            reason_ = "Xvfb did not start";
            return;
        }
        // If the server wrote "99" and a line feed, the display is ":99".
        std::string display = ":" + written.substr(0, written.find('\n'));
        ::setenv("DISPLAY", display.c_str(), 1);
        // The chooser keeps settings and recent files: keep them out of the real home.
        ::setenv("HOME", home_.path().c_str(), 1);
        // When these are set they take precedence over HOME, so moving HOME alone would not be
        // enough.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            ::setenv(name, home_.path().c_str(), 1);
        }
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        ::setenv("GTK_USE_PORTAL", "0", 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        // Comes after the whole environment is set, because GDK chooses its display from it here.
        // Without WAYLAND_DISPLAY it cannot pick the desktop's Wayland session instead.
        if (!gtk_init_check(nullptr, nullptr)) reason_ = "GTK cannot open the private display";
    }
    ~PrivateDisplay() {
        // Close the connection first: a server that vanishes under GDK ends the process.
        if (GdkDisplay* open = gdk_display_get_default()) gdk_display_close(open);
        // The guard matters: kill with pid -1 would signal every process this user may signal. The
        // wait reaps the server.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& skip_reason() const { return reason_; }

  private:
    pid_t pid_ = -1;
    testing_support::TempFolder home_;
    // Text for GTEST_SKIP; the display tests go on only while it is empty.
    std::string reason_;
};

// The first test that needs it starts the server, and later ones share it. It is stopped when the
// program's static objects are destroyed.
const PrivateDisplay& display() {
    static PrivateDisplay instance;
    return instance;
}

// What the shown dialog offered, and the answer given to it from inside its own loop.
struct DialogVisit {
    std::string title;
    std::string current_name;
    std::string current_folder;
    std::vector<std::string> filters;
    std::optional<std::string> save_as;  // nothing: cancel

    // Idle callback: it asks to be called again until a visible chooser exists, then records it,
    // responds and removes itself. The visit behind the pointer must stay alive until then.
    static gboolean answer(gpointer data) {
        auto* visit = static_cast<DialogVisit*>(data);
        GtkWidget* dialog = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* it = windows; it; it = it->next) {
            if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) &&
                gtk_widget_get_visible(GTK_WIDGET(it->data))) {
                dialog = GTK_WIDGET(it->data);
            }
        }
        // The list belongs to the caller but the windows in it do not, so just the list is freed.
        g_list_free(windows);
        if (!dialog) return G_SOURCE_CONTINUE;
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        const gchar* title = gtk_window_get_title(GTK_WINDOW(dialog));
        visit->title = title ? title : "";
        // A suggested name belongs to a save dialog, so for a folder dialog current_name stays as
        // it was.
        if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
            gchar* name = gtk_file_chooser_get_current_name(chooser);
            visit->current_name = name ? name : "";
            g_free(name);
        }
        // GTK returns a new string, which must be freed, or null if there is no current folder.
        gchar* folder = gtk_file_chooser_get_current_folder(chooser);
        visit->current_folder = folder ? folder : "";
        g_free(folder);
        GSList* filters = gtk_file_chooser_list_filters(chooser);
        for (GSList* it = filters; it; it = it->next) {
            // The name is copied into the vector, as GTK keeps the original.
            visit->filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(it->data)));
        }
        g_slist_free(filters);
        if (visit->save_as) {
            // The chooser takes folder and name separately: "/x/export.csv" becomes "/x" and
            // "export.csv".
            std::filesystem::path target(*visit->save_as);
            gtk_file_chooser_set_current_folder(chooser, target.parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, target.filename().c_str());
            // Stands in for the click on the button; the path itself is then read from the chooser
            // by the code under test.
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        } else {
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        }
        return G_SOURCE_REMOVE;
    }
};

// Runs the GTK loop until `holds` answers true, for at most 10 s.
bool spin_until(const std::function<bool()>& holds) {
    gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    // The condition is tested before the first turn, so one that already holds returns without
    // running the loop.
    while (!holds()) {
        if (g_get_monotonic_time() > deadline) return false;
        // FALSE keeps the turn from blocking when no event is due; otherwise the deadline might
        // not be looked at again.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

// What a dialog answered: nothing yet, or its answer (a path or a cancellation).
using Answered = std::optional<std::optional<std::filesystem::path>>;

// Assigning an empty path option still fills the outer one, so a cancellation reads as answered
// without a path. The variable is held by reference and must outlive the dialog.
DialogAnswer keep_in(Answered& answered) {
    return [&answered](std::optional<std::filesystem::path> chosen) { answered = chosen; };
}

std::vector<std::string> visible_titles() {
    std::vector<std::string> titles;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it; it = it->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
            titles.push_back(gtk_window_get_title(GTK_WINDOW(it->data)));
        }
    }
    g_list_free(windows);
    return titles;
}

TEST(Dialogs, SaveDialogOffersTheNameTitleAndFilter) {
    if (!display().skip_reason().empty()) GTEST_SKIP() << display().skip_reason();
    testing_support::TempFolder temp;
    const std::string folder = temp.path().string();
    DialogVisit visit;
    visit.save_as = std::string(folder) + "/export.csv";
    Answered answered;
    show_save_dialog({"Export scan", "scan.csv", "CSV", "*.csv", std::filesystem::path(folder)},
                     keep_in(answered));
    // Showing does not block, so the callback can be queued afterwards; it runs inside spin_until.
    g_idle_add(DialogVisit::answer, &visit);
    ASSERT_TRUE(spin_until([&] { return answered.has_value(); }));
    EXPECT_EQ(visit.title, "Export scan");
    EXPECT_EQ(visit.current_folder, folder);
    EXPECT_EQ(visit.current_name, "scan.csv");
    EXPECT_EQ(visit.filters, std::vector<std::string>{"CSV"});
    ASSERT_TRUE(*answered);
    EXPECT_EQ((*answered)->string(), std::string(folder) + "/export.csv");
}

TEST(Dialogs, SaveDialogStartsInDocumentsWhenThatIsAFolderElseAtHome) {
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char folder[] = "/tmp/tolvane-dialog-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::filesystem::path home(folder);
    std::filesystem::create_directory(home / "Documents");
    std::ofstream(home / "file").put('x');
    struct Case {
        std::optional<std::string> documents;
        std::filesystem::path expected;
    };
    // Null and an empty string both count as no setting. A path that is missing or is a plain file
    // also falls back to home.
    const Case cases[] = {
        {(home / "Documents").string(), home / "Documents"},
        {std::nullopt, home},
        {"", home},
        {(home / "missing").string(), home},
        {(home / "file").string(), home},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(save_dialog_start_folder(c.documents ? c.documents->c_str() : nullptr, home),
                  c.expected)
            << c.documents.value_or("(none)");
    }
    std::filesystem::remove_all(folder);
}

TEST(Dialogs, FolderDialogStartsInTheGivenFolderAndCancels) {
    if (!display().skip_reason().empty()) GTEST_SKIP() << display().skip_reason();
    testing_support::TempFolder temp;
    const std::string folder = temp.path().string();
    // save_as stays empty, so the callback cancels.
    DialogVisit visit;
    Answered answered;
    show_folder_dialog("Choose a folder to catalogue", std::filesystem::path(folder),
                       keep_in(answered));
    g_idle_add(DialogVisit::answer, &visit);
    ASSERT_TRUE(spin_until([&] { return answered.has_value(); }));
    EXPECT_EQ(visit.title, "Choose a folder to catalogue");
    EXPECT_EQ(visit.current_folder, folder);
    EXPECT_FALSE(*answered);
}

TEST(Dialogs, ShowingReturnsAtOnceAndASecondDialogWaitsForTheFirstToClose) {
    if (!display().skip_reason().empty()) GTEST_SKIP() << display().skip_reason();
    Answered first;
    Answered second;
    show_folder_dialog("First", std::nullopt, keep_in(first));
    show_save_dialog({"Second", "b.csv", "CSV", "*.csv", std::nullopt}, keep_in(second));
    // No loop turn has run yet, so the first dialog is already up when its call returns, and the
    // second is held back.
    EXPECT_EQ(visible_titles(), std::vector<std::string>{"First"});
    EXPECT_FALSE(first.has_value());

    DialogVisit cancel;
    g_idle_add(DialogVisit::answer, &cancel);
    ASSERT_TRUE(spin_until([&] { return first.has_value(); }));
    EXPECT_EQ(cancel.title, "First");
    EXPECT_FALSE(second.has_value());
    // spin_until returns without another turn once the first answer is in, so the second dialog
    // must be visible by then.
    EXPECT_EQ(visible_titles(), std::vector<std::string>{"Second"});

    // The visit can be used again because its title is overwritten. Its filters would pile up, but
    // they are not read here.
    g_idle_add(DialogVisit::answer, &cancel);
    ASSERT_TRUE(spin_until([&] { return second.has_value(); }));
    EXPECT_EQ(cancel.title, "Second");
    EXPECT_TRUE(visible_titles().empty());
}

}  // namespace
}  // namespace platform
