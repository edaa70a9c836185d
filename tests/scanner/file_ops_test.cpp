/*
 * Tests path existence checks, CSV saving and showing a path in the file manager. Save failures
 * are real ones, caused by a missing folder or by a small tmpfs that fills up. The reveal tests
 * have two receivers: a D-Bus service run on its own thread and a `gio` script on PATH, each
 * recording what reaches it, so a test can tell which route was taken. The private bus has to be
 * up before the service is built, because the service looks up the session address as it starts.
 */
#include "scanner/file_ops.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "drive_fixture.h"

namespace scanner {
namespace {

using drive_testing::read_file;
using drive_testing::ScopedEnv;
using drive_testing::TmpfsMount;
using drive_testing::write_file;
using drive_testing::write_program;
using testing_support::TempFolder;

// The answers repeat the caller's text unchanged and keep duplicates, so result and request can be
// matched by position. A leading or doubled slash still means a path below the root, and "." is
// the root itself. A link counts by its target, so "dangling" does not exist.
TEST(CheckPathsExist, AnswersEachPathInOrderFollowingLinks) {
    TempFolder root;
    std::filesystem::create_directories(root / "photos");
    write_file(root / "photos/a.jpg", "x");
    ::symlink((root / "photos").c_str(), (root / "to-photos").c_str());
    ::symlink((root / "gone").c_str(), (root / "dangling").c_str());

    util::Result<std::vector<PathExistenceCheck>> checks = check_paths_exist(
        root.path().string(), {"photos/a.jpg", "/photos//a.jpg", "to-photos/a.jpg", "dangling",
                               "missing.jpg", ".", "photos/a.jpg"});
    ASSERT_TRUE(checks) << checks.error();
    const std::vector<PathExistenceCheck> expected = {
        {"photos/a.jpg", true}, {"/photos//a.jpg", true}, {"to-photos/a.jpg", true},
        {"dangling", false},    {"missing.jpg", false},   {".", true},
        {"photos/a.jpg", true}};
    EXPECT_EQ(*checks, expected);

    std::string json;
    write_json(json, std::vector<PathExistenceCheck>(expected.begin(), expected.begin() + 4));
    EXPECT_EQ(json, R"([{"relativePath":"photos/a.jpg","exists":true},)"
                    R"({"relativePath":"/photos//a.jpg","exists":true},)"
                    R"({"relativePath":"to-photos/a.jpg","exists":true},)"
                    R"({"relativePath":"dangling","exists":false}])");
}

TEST(CheckPathsExist, FailsAsAWholeOnAMissingRootOrAParentSegment) {
    TempFolder root;
    write_file(root / "file", "x");
    // With a valid root an empty request succeeds; the first row below shows that a missing root
    // fails even when no path is asked for.
    EXPECT_TRUE(check_paths_exist(root.path().string(), {})->empty());

    struct Case {
        std::string root;
        std::vector<std::string> paths;
        std::string message;
    };
    // A root that is a plain file is refused like a missing one. In the last row "a/../file" would
    // stay inside the root, but any ".." segment is refused, and the valid paths beside it get no
    // answer either.
    const Case cases[] = {
        {(root / "missing").string(), {}, "Drive root folder does not exist."},
        {(root / "file").string(), {"a"}, "Drive root folder does not exist."},
        {root.path().string(),
         {"file", "a/../file", "b"},
         "Thumbnail path cannot contain parent directory segments."},
    };
    for (const Case& c : cases) {
        util::Result<std::vector<PathExistenceCheck>> checks = check_paths_exist(c.root, c.paths);
        ASSERT_FALSE(checks) << c.root;
        EXPECT_EQ(checks.error(), c.message);
    }
}

TEST(WriteCsvFile, ReplacesAnExistingFileAndNamesTheSystemError) {
    TempFolder folder;
    // The old text is longer than the 8 new bytes, so a write that did not truncate would leave a
    // visible tail.
    write_file(folder / "out.csv", "old content that is longer");
    ASSERT_TRUE(write_csv_file(folder / "out.csv", "a,b\n1,2\n"));
    EXPECT_EQ(read_file(folder / "out.csv"), "a,b\n1,2\n");

    util::Status failed = write_csv_file(folder / "missing/out.csv", "x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Could not save CSV to " + (folder / "missing/out.csv").string() +
                                  ": No such file or directory (os error 2)");
}

TEST(WriteCsvFile, AFullDiskLeavesNoFileOrTheEarlierOneByteForByte) {
    TempFolder folder;
    // Declared after `folder`, so the tmpfs is unmounted before the folder around it is deleted.
    TmpfsMount disk(folder / "disk", "2m");
    SKIP_UNLESS_MOUNTED(disk);
    // 3 MiB, more than the 2 MiB disk can hold, so the write must run out of space.
    const std::string too_big(3 << 20, 'x');
    const std::string earlier = "Type,Name\nFile,kept.jpg\n";
    struct Case {
        const char* name;
        std::optional<std::string> before;
    };
    for (const Case& c : {Case{"new.csv", std::nullopt}, Case{"old.csv", earlier}}) {
        const std::filesystem::path chosen = folder / "disk" / c.name;
        if (c.before) write_file(chosen, *c.before);
        util::Status failed = write_csv_file(chosen, too_big);
        ASSERT_FALSE(failed) << c.name;
        EXPECT_EQ(failed.error(), "Could not save CSV to " + chosen.string() +
                                      ": No space left on device (os error 28)");
        // Lists the whole disk rather than just the chosen name, so a partial or temporary file
        // left under another name would also be caught.
        std::vector<std::string> left;
        for (const auto& item : std::filesystem::directory_iterator(folder / "disk")) {
            left.push_back(item.path().filename().string());
        }
        EXPECT_EQ(left, c.before ? std::vector<std::string>{c.name} : std::vector<std::string>{})
            << c.name;
        if (c.before) {
            EXPECT_EQ(read_file(chosen), *c.before);
        }
        std::filesystem::remove(chosen);
    }
}

TEST(SaveCsvFile, AnswersTheWrittenPathAsDisplayText) {
    TempFolder folder;
    // A file name that is not UTF-8 is written as named and answered readable.
    std::filesystem::path chosen = folder / "scan-\xff.csv";
    util::Result<std::string> saved = save_csv_file(chosen, "a,b\n");
    ASSERT_TRUE(saved) << saved.error();
    // The byte 0xFF comes back as U+FFFD, so the answer is for display and names no real file; the
    // content is read back through `chosen`.
    EXPECT_EQ(*saved, (folder / "scan-\xef\xbf\xbd.csv").string());
    EXPECT_EQ(read_file(chosen), "a,b\n");
    util::Result<std::string> failed = save_csv_file(folder / "missing/out.csv", "x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Could not save CSV to " + (folder / "missing/out.csv").string() +
                                  ": No such file or directory (os error 2)");
}

// org.freedesktop.FileManager1 on the test's own bus: records the ShowItems calls it receives
// and answers them, or refuses them with an error.
class FileManagerService {
  public:
    // The thread starts in the body, not in the initializer list, because it uses the mutex and
    // condition variable declared after `thread_`. Waiting for `started_` means the loop, its
    // context and `owned_` are all set before anyone else reads them.
    explicit FileManagerService(bool refuse) : refuse_(refuse) {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return started_; });
    }
    ~FileManagerService() {
        // Queued on the service thread's context instead of quitting the loop directly. If
        // g_main_loop_run has not begun yet, a direct quit would be lost and the join would hang;
        // a queued one runs as soon as the loop does.
        g_main_context_invoke(context_, quit, loop_);
        thread_.join();
    }

    bool owned() const { return owned_; }
    // Returns a copy made under the lock, since the service thread may be adding to the list.
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    static gboolean quit(gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FileManagerService*>(data);
        std::string call = method;
        if (call == "ShowItems") {
            GVariantIter* uris = nullptr;
            const gchar* startup = nullptr;
            g_variant_get(parameters, "(as&s)", &uris, &startup);
            const gchar* uri = nullptr;
            while (g_variant_iter_next(uris, "&s", &uri)) call += std::string(" ") + uri;
            g_variant_iter_free(uris);
        }
        {
            // Recorded before the reply goes out, so once the caller has its answer the entry is
            // already there. The lock ends with this block and is not held while replying.
            std::lock_guard lock(self->mutex_);
            self->calls_.push_back(call);
        }
        // Each branch answers exactly once, and the answer uses up `invocation`. Without a reply
        // the caller would wait until its timeout.
        if (self->refuse_) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.Failed", "cannot show");
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    void run() {
        context_ = g_main_context_new();
        // Must come before the object is registered: GDBus delivers method calls to the context
        // that is the thread default at registration, and this thread's loop runs that one.
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // Opens a connection of its own instead of the process-wide shared one, so it can be
        // closed at the end without affecting other users of the bus.
        GDBusConnection* bus = address ? g_dbus_connection_new_for_address_sync(
                                             address,
                                             static_cast<GDBusConnectionFlags>(
                                                 G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, nullptr)
                                       : nullptr;
        g_free(address);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.FileManager1'>"
            "<method name='ShowItems'><arg type='as' direction='in'/>"
            "<arg type='s' direction='in'/></method></interface></node>",
            nullptr);
        if (bus) {
            GDBusInterfaceVTable table = {on_call, nullptr, nullptr, {}};
            // Registered before the name is requested, so whoever sees the name on the bus also
            // finds the object behind it.
            g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1",
                                              node->interfaces[0], &table, this, nullptr, nullptr);
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (reply) {
                guint32 answer = 0;
                g_variant_get(reply, "(u)", &answer);
                // `owned_` stays false if there is no bus, no reply or any answer other than 1;
                // tests read it to know whether calls can arrive here.
                owned_ = answer == 1;
                g_variant_unref(reply);
            }
        }
        {
            // Reached even when the bus could not be opened, so the constructor does not wait
            // forever. Setting the flag under the mutex keeps the wake-up from slipping between
            // the waiter's check and its sleep.
            std::lock_guard lock(mutex_);
            started_ = true;
        }
        ready_.notify_all();
        g_main_loop_run(loop_);
        if (bus) {
            // Closing the connection makes the bus release the name, so a service from one test
            // case is gone before the next case starts.
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_dbus_node_info_unref(node);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    bool refuse_;
    bool owned_ = false;
    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::condition_variable ready_;
    bool started_ = false;
    std::vector<std::string> calls_;
};

class RevealPath : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip here leaves `bus_` null and the body unrun, but TearDown still runs, hence its
        // null check.
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "no dbus-daemon";
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        // Starts the daemon and sets the session bus address in the environment, where the service
        // finds it. This has to precede the PATH change below, which would hide dbus-daemon.
        g_test_dbus_up(bus_);
        // Only the stand-ins are found from here on (dbus-daemon already runs).
        path_.emplace("PATH", programs_.path().string());
        std::filesystem::create_directories(drive_ / "Photos");
        write_file(drive_ / "Photos/a b.jpg", "x");
    }
    void TearDown() override {
        path_.reset();
        if (bus_) {
            g_test_dbus_down(bus_);
            g_object_unref(bus_);
        }
    }

    // A stand-in `gio` that records its arguments and exits with `status`.
    void fallback_exits_with(int status) {
        // Writes one argument per line, so an argument with a space stays distinguishable, and
        // logs before exiting, so failed runs are recorded too. The script needs only shell
        // built-ins, as PATH holds no system folder by then.
        write_program(programs_.path(), "gio",
                      "printf '%s\\n' \"$@\" >> '" + (programs_ / "gio.log").string() + "'\nexit " +
                          std::to_string(status) + "\n");
    }
    std::string fallback_log() { return read_file(programs_ / "gio.log"); }

    GTestDBus* bus_ = nullptr;
    TempFolder drive_;
    TempFolder programs_;
    std::optional<ScopedEnv> path_;
};

TEST_F(RevealPath, ShowsTheItemThroughTheFileManager) {
    FileManagerService service(/*refuse=*/false);
    ASSERT_TRUE(service.owned());
    fallback_exits_with(0);

    ASSERT_TRUE(reveal_path(drive_.path().string(), std::string("Photos/a b.jpg")));
    // No path and an empty path both mean the drive root, so both show the root's own URI.
    ASSERT_TRUE(reveal_path(drive_.path().string(), std::nullopt));
    ASSERT_TRUE(reveal_path(drive_.path().string(), std::string("")));
    std::string root_uri = "file://" + drive_.path().string();
    EXPECT_EQ(service.calls(), (std::vector<std::string>{
                                   "ShowItems " + root_uri + "/Photos/a%20b.jpg",
                                   "ShowItems " + root_uri,
                                   "ShowItems " + root_uri,
                               }));
    // The fallback is available and would succeed, so an empty log shows it is not used when the
    // service accepts the call.
    EXPECT_EQ(fallback_log(), "");

    util::Status refused = reveal_path(drive_.path().string(), std::string("Photos/../x"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Thumbnail path cannot contain parent directory segments.");
}

TEST_F(RevealPath, FallsBackToOpeningTheParentFolder) {
    struct Case {
        bool service;
        bool refuse;
        int fallback_status;   // -1: no fallback program
        std::string expected;  // empty: success
    };
    // If `gio` runs but exits non-zero, the general message is given. When it cannot be started,
    // the result depends on the service: after a refusal the general message stays, and with no
    // service at all the start error is reported.
    const Case cases[] = {
        {true, true, 0, ""},
        {true, true, 1, "The file manager could not reveal this path."},
        {true, true, -1, "The file manager could not reveal this path."},
        {false, false, 0, ""},
        {false, false, 3, "The file manager could not reveal this path."},
        {false, false, -1,
         "Could not open the file manager: No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(programs_ / "gio");
        std::filesystem::remove(programs_ / "gio.log");
        if (c.fallback_status >= 0) fallback_exits_with(c.fallback_status);
        // Lives for one round only, so a later row without a service finds nobody owning the name.
        // It is built in place because its thread and mutex cannot be moved.
        std::optional<FileManagerService> service;
        if (c.service) service.emplace(c.refuse);

        util::Status revealed = reveal_path(drive_.path().string(), std::string("Photos/a b.jpg"));
        std::string label = "service " + std::to_string(c.service) + ", fallback " +
                            std::to_string(c.fallback_status);
        if (c.expected.empty()) {
            EXPECT_TRUE(revealed) << label << ": " << revealed.error();
        } else {
            ASSERT_FALSE(revealed) << label;
            EXPECT_EQ(revealed.error(), c.expected) << label;
        }
        if (c.fallback_status >= 0) {
            // The fallback opens the folder that holds the item, here "Photos", not the item
            // itself. The "--" keeps what follows from being read as an option.
            EXPECT_EQ(fallback_log(), "open\n--\nfile://" + drive_.path().string() + "/Photos\n")
                << label;
        }
    }
}

}  // namespace
}  // namespace scanner
