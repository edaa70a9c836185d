/*
 * Runs a mount watcher against a temporary folder named by TOLVANE_VOLUMES_DIR and judges it only
 * by the events it sends. Recorder supplies both injected callbacks: the emitter stores each send,
 * and the sleeper moves the fake clock that stamps it. Sends arrive on a notifier thread, so the
 * tests block in wait_for before they look at the results. Each test declares its recorder before
 * the watcher, which is therefore destroyed first, while the callbacks still have a recorder to
 * write to.
 */
#include "scanner/watcher.h"

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "drive_fixture.h"

namespace scanner {
namespace {

using drive_testing::LoopMount;
using drive_testing::ScopedEnv;
using testing_support::TempFolder;
using namespace std::chrono_literals;

// Records every send with the time of a fake clock that only the injected sleeper advances.
class Recorder {
  public:
    // The callback holds a bare pointer to this recorder, so the recorder must outlive the watcher
    // that is given it.
    EventEmitter emitter() {
        return [this](std::string_view event, const nlohmann::json& payload) {
            std::lock_guard lock(mutex_);
            // now_ is the sum of the delays slept so far, so the stamp shows which waits came
            // before this send.
            sends_.push_back({std::string(event), payload, now_});
            changed_.notify_all();
        };
    }
    MountWatcherOptions fake_clock() {
        MountWatcherOptions options;
        options.sleep = [this](std::chrono::nanoseconds delay) {
            std::lock_guard lock(mutex_);
            // The sleeper returns at once, so a whole burst takes no real waiting. The clock is
            // not reset between bursts, so a second change would be stamped from where the first
            // ended.
            now_ += delay;
            sleeps_.push_back(delay);
        };
        return options;
    }
    // Waits (for at most a minute, as a safety net) until `count` sends arrived.
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The result is the predicate's last value: false after a timeout, true at once if enough
        // sends are already there. The comparison is a lower bound, so extra sends do not make it
        // fail.
        return changed_.wait_for(lock, 60s, [&] { return sends_.size() >= count; });
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return sends_.size();
    }

    struct Send {
        std::string event;
        nlohmann::json payload;
        std::chrono::nanoseconds at;
    };
    // Returns a copy, so a test can walk the list without holding the mutex.
    std::vector<Send> sends() {
        std::lock_guard lock(mutex_);
        return sends_;
    }
    std::vector<std::chrono::nanoseconds> sleeps() {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

  private:
    // Guards the lists and the clock, which the watcher's callbacks change while the test thread
    // reads them.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Send> sends_;
    std::vector<std::chrono::nanoseconds> sleeps_;
    std::chrono::nanoseconds now_{0};
};

TEST(MountWatcher, SendsFourTimesPerChangeEachWaitCountedFromThePreviousSend) {
    TempFolder volumes;
    ScopedEnv root("TOLVANE_VOLUMES_DIR", volumes.path().string());
    Recorder recorder;
    std::unique_ptr<MountWatcher> watcher =
        start_mount_watcher(recorder.emitter(), recorder.fake_clock());
    ASSERT_TRUE(watcher);

    watcher->announce_change();
    ASSERT_TRUE(recorder.wait_for(4));
    watcher.reset();  // joins the notifier
    // Read after the join, when no further send can be added. Only then does the size check rule
    // out a fifth send, which wait_for(4) would let through.
    std::vector<Recorder::Send> sends = recorder.sends();
    ASSERT_EQ(sends.size(), 4u);
    // Running sums of the waits 0, 250 ms, 1 s and 3 s: 250 + 1000 = 1250, and 1250 + 3000 = 4250.
    const std::chrono::nanoseconds expected_at[] = {0ms, 250ms, 1250ms, 4250ms};
    for (std::size_t i = 0; i < sends.size(); ++i) {
        EXPECT_EQ(sends[i].event, "mounted-drives-changed");
        EXPECT_TRUE(sends[i].payload.is_null());
        EXPECT_EQ(sends[i].at, expected_at[i]) << i;
    }
    // The zero wait does not sleep at all.
    EXPECT_EQ(recorder.sleeps(), (std::vector<std::chrono::nanoseconds>{250ms, 1s, 3s}));
}

// Each change is made only after the expected sends of the one before have arrived, so the
// thresholds grow by four: 4, 8, 12.
TEST(MountWatcher, AnnouncesEntriesOfTheVolumesFolder) {
    TempFolder volumes;
    ScopedEnv root("TOLVANE_VOLUMES_DIR", volumes.path().string());
    Recorder recorder;
    std::unique_ptr<MountWatcher> watcher =
        start_mount_watcher(recorder.emitter(), recorder.fake_clock());
    ASSERT_TRUE(watcher);

    std::filesystem::create_directory(volumes / "Drive");
    ASSERT_TRUE(recorder.wait_for(4));
    std::filesystem::rename(volumes / "Drive", volumes / "Renamed");
    ASSERT_TRUE(recorder.wait_for(8));
    std::filesystem::remove(volumes / "Renamed");
    ASSERT_TRUE(recorder.wait_for(12));
}

TEST(MountWatcher, StartsWatchingAVolumesFolderThatAppearsLater) {
    TempFolder base;
    // Neither "media" nor "user" exists yet, and starting must still give a watcher.
    ScopedEnv root("TOLVANE_VOLUMES_DIR", (base / "media/user").string());
    Recorder recorder;
    std::unique_ptr<MountWatcher> watcher =
        start_mount_watcher(recorder.emitter(), recorder.fake_clock());
    ASSERT_TRUE(watcher);

    std::filesystem::create_directories(base / "media/user");
    ASSERT_TRUE(recorder.wait_for(4));  // the folder's arrival is a change
    std::filesystem::create_directory(base / "media/user/Drive");
    ASSERT_TRUE(recorder.wait_for(8));

    // Removed and made again: the watch follows the new folder.
    std::filesystem::remove_all(base / "media");
    ASSERT_TRUE(recorder.wait_for(12));
    std::filesystem::create_directories(base / "media/user");
    ASSERT_TRUE(recorder.wait_for(16));
    std::filesystem::create_directory(base / "media/user/Drive");
    ASSERT_TRUE(recorder.wait_for(20));
}

TEST(MountWatcher, AnnouncesMountsAndUnmountsInTheVolumesFolder) {
    TempFolder volumes;
    std::filesystem::create_directories(volumes / "Image");
    ScopedEnv root("TOLVANE_VOLUMES_DIR", volumes.path().string());
    Recorder recorder;
    std::unique_ptr<MountWatcher> watcher =
        start_mount_watcher(recorder.emitter(), recorder.fake_clock());
    ASSERT_TRUE(watcher);

    // The image lives outside the watched folder, so only the mount itself is seen.
    TempFolder images;
    LoopMount image(images / "image.ext4", volumes / "Image", "Image");
    // Where the image cannot be mounted, the test is skipped with the reason instead of failing.
    if (!image.skip_reason().empty()) GTEST_SKIP() << image.skip_reason();
    ASSERT_TRUE(recorder.wait_for(4));
    // Taken from the real count, as the mount may have led to more than four sends. The unmount
    // has to add four of its own.
    std::size_t after_mount = recorder.count();
    ASSERT_TRUE(image.unmount());
    ASSERT_TRUE(recorder.wait_for(after_mount + 4));
}

TEST(MountWatcher, StopsItsNotifiersWhenDestroyed) {
    TempFolder volumes;
    ScopedEnv root("TOLVANE_VOLUMES_DIR", volumes.path().string());
    Recorder recorder;
    // Without the fake clock the waits take real time. The first send has no wait before it, so it
    // arrives while the second is still 250 ms away.
    std::unique_ptr<MountWatcher> watcher = start_mount_watcher(recorder.emitter());
    ASSERT_TRUE(watcher);
    watcher->announce_change();
    ASSERT_TRUE(recorder.wait_for(1));
    watcher.reset();  // wakes the notifier from its 250 ms wait
    EXPECT_EQ(recorder.count(), 1u);
}

}  // namespace
}  // namespace scanner
