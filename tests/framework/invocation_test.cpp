/*
 * Exercises the path of an invoked command: arguments arriving in pieces, the single answer sent
 * back, and the pool that runs blocking work. Reply is tested through a recorder of answers,
 * ArgumentStream with a sender on a second thread, and BlockingPool with tasks that signal through
 * shared variables. Several tests prove progress by finishing at all, so a broken wake-up shows as
 * a hang rather than a failed expectation.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "framework/app.h"
#include "framework/blocking_pool.h"

namespace {

// Records each answer as a success flag and its JSON text. The replies keep a pointer to this
// object, so it has to outlive them and stay at the same address.
struct Answers {
    std::vector<std::pair<bool, std::string>> list;
    framework::Reply reply() {
        return framework::Reply([this](bool ok, std::string json) { list.emplace_back(ok, json); });
    }
};

TEST(Reply, AnswersOnceAndRejectsWithAJsonString) {
    Answers answers;
    {
        framework::Reply reply = answers.reply();
        // The copy shares its answered state with the original, so rejecting through one makes
        // resolving through the other do nothing. The block destroys both before the check, which
        // also shows that their destruction adds no second answer.
        framework::Reply copy = reply;
        copy.reject("Scan cancelled. \"quoted\"");
        reply.resolve(42);  // too late: ignored
    }
    ASSERT_EQ(answers.list.size(), 1u);
    EXPECT_FALSE(answers.list[0].first);
    EXPECT_EQ(answers.list[0].second, R"("Scan cancelled. \"quoted\"")");
}

TEST(Reply, DroppedUnansweredRejects) {
    // The reply is destroyed at once with nothing sent, and the rejection comes from that. A
    // caller waiting for an answer therefore gets one even if the command forgets it.
    Answers answers;
    { framework::Reply reply = answers.reply(); }
    ASSERT_EQ(answers.list.size(), 1u);
    EXPECT_FALSE(answers.list[0].first);
    EXPECT_EQ(answers.list[0].second, R"("Command was dropped without an answer.")");
}

TEST(Reply, InvalidUtf8IsReplacedNotThrown) {
    Answers answers;
    answers.reply().resolve(std::string("a\xff"));
    ASSERT_EQ(answers.list.size(), 1u);
    // The lone byte 0xff is not valid UTF-8, so it becomes the three bytes ef bf bd, the
    // replacement character U+FFFD.
    EXPECT_EQ(answers.list[0].second, "\"a\xef\xbf\xbd\"");
}

// The writer hands over "[1", ",2" and "]", none of which is valid JSON alone, and the recorder
// still receives one successful answer, "[1,2]".
TEST(Reply, AWrittenReplyIsJoinedWhereTheTransportCannotStream) {
    Answers answers;
    answers.reply().resolve_written([](const framework::ReplyPut& put) {
        for (const char* piece : {"[1", ",2", "]"}) put(piece);
    });
    ASSERT_EQ(answers.list.size(), 1u);
    EXPECT_EQ(answers.list[0], std::make_pair(true, std::string("[1,2]")));
}

TEST(ArgumentStream, ReadsPiecesInOrderAndEndsAsTheSenderSays) {
    struct Case {
        const char* name;
        bool fail;
    };
    for (const Case& c : {Case{"finished", false}, Case{"failed", true}}) {
        framework::Invocation invocation;
        invocation.args_stream = std::make_shared<framework::ArgumentStream>(8);
        // The thread takes its own shared pointer to the stream, so it does not read the
        // invocation while gather_args is filling it in.
        std::thread sender([&, stream = invocation.args_stream] {
            for (const char* piece : {"{\"a\":", "1", "}"}) stream->push(piece);
            if (c.fail) {
                stream->fail("The page that invoked has gone.");
            } else {
                stream->finish();
            }
        });
        auto gathered = invocation.gather_args();
        // Join before any ASSERT, because a failed one returns from the test and destroying a
        // thread that is still joinable ends the program.
        sender.join();
        if (c.fail) {
            ASSERT_FALSE(gathered.ok()) << c.name;
            EXPECT_EQ(gathered.error(), "The page that invoked has gone.");
        } else {
            ASSERT_TRUE(gathered.ok()) << c.name << ": " << gathered.error();
            EXPECT_EQ(invocation.args_text, R"({"a":1})");
            EXPECT_EQ(invocation.args(), nlohmann::json({{"a", 1}}));
        }
    }
}

// A sender of more pieces than ever wait, held until `release` lets it go: how many it had refused.
int refused_until_released(framework::ArgumentStream& stream,
                           const std::function<void()>& release) {
    // Counted on the sender's thread and read after the join. The join returns only when all
    // twenty pushes have returned, so a release that failed to wake a waiting push would hang
    // here.
    std::atomic<int> refused{0};
    std::thread sender([&] {
        for (int i = 0; i < 20; ++i) {
            if (!stream.push("x")) ++refused;
        }
    });
    release();
    sender.join();
    return refused.load();
}

TEST(ArgumentStream, AReaderThatStopsReleasesItsSender) {
    framework::ArgumentStream stream(0);
    std::string piece;
    // next waits for a piece, so at least one push succeeds before the reader closes. Pushes after
    // that return false, and the count above zero shows it.
    auto read_one_and_stop = [&] {
        EXPECT_TRUE(stream.next(piece));
        stream.close_reader();
    };
    EXPECT_GT(refused_until_released(stream, read_one_and_stop), 0);
    EXPECT_EQ(piece, "x");
}

// The page went while the sender waited on a full stream, before the command began to read: the
// reader stops at the error without closing, and the sender must not wait for ever.
TEST(ArgumentStream, AFailureReleasesASenderThatWaits) {
    auto stream = std::make_shared<framework::ArgumentStream>(0);
    EXPECT_GT(
        refused_until_released(*stream, [&] { stream->fail("The page that invoked has gone."); }),
        0);
    // The command starts reading only after the failure. Pieces accepted before it do not hide the
    // error, and gather_args reports the sender's message.
    framework::Invocation invocation;
    invocation.args_stream = stream;
    auto gathered = invocation.gather_args();
    ASSERT_FALSE(gathered.ok());
    EXPECT_EQ(gathered.error(), "The page that invoked has gone.");
}

// Text that cannot be parsed gives a discarded JSON value instead of an exception, so a caller has
// to test for that before using the arguments.
TEST(Invocation, ArgsAreParsedKeySortedAndLastRepeatWins) {
    framework::Invocation invocation;
    invocation.args_text = R"({"b":1,"a":2,"b":3})";
    EXPECT_EQ(invocation.args().dump(), R"({"a":2,"b":3})");
    framework::Invocation broken;
    broken.args_text = "{";
    EXPECT_TRUE(broken.args().is_discarded());
}

// The exception from the first task must stay inside the pool: if it escaped a thread, the program
// would end. The eight tasks that follow show that the pool still has threads to run them.
TEST(BlockingPool, ThrowingTaskLeavesThePoolWorking) {
    std::mutex mutex;
    std::condition_variable done;
    // The tasks hold references to these variables, so they are declared outside the block and
    // outlive the pool.
    int finished = 0;
    {
        framework::BlockingPool pool(4);
        pool.spawn([] { throw std::runtime_error("boom"); });
        for (int i = 0; i < 8; ++i) {
            pool.spawn([&] {
                std::lock_guard lock(mutex);
                ++finished;
                done.notify_all();
            });
        }
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished == 8; });
    }
    EXPECT_EQ(finished, 8);
}

// Threads past the first `allowed` cannot be started, as when the system has none to give.
framework::BlockingPool::ThreadStarter starter_allowing(int allowed) {
    // The count is shared because a std::function may be copied, and each copy has to count the
    // same starts. With allowed at 1, the first call starts a thread and the second throws.
    auto started = std::make_shared<std::atomic<int>>(0);
    return [allowed, started](std::function<void()> body) {
        if (++*started > allowed) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        std::thread(std::move(body)).detach();
    };
}

TEST(BlockingPool, ATaskNoThreadCanRunIsRefusedAndTheRestRunLater) {
    std::atomic<bool> release{false};
    std::atomic<int> ran{0};
    {
        // No thread at all: the task is refused and the pool still ends.
        framework::BlockingPool empty(4, starter_allowing(0));
        EXPECT_THROW(empty.spawn([&] { ++ran; }), std::system_error);
    }
    // The refused task must not stay queued either, or it could run later although its caller was
    // told it had failed.
    EXPECT_EQ(ran, 0);
    {
        // One busy thread: the second task waits for it instead of being lost or refused.
        framework::BlockingPool pool(4, starter_allowing(1));
        pool.spawn([&] {
            while (!release) std::this_thread::yield();
            ++ran;
        });
        // The only thread is held by the first task until release is set, so this task needs a
        // second thread, which the starter refuses. It is queued and runs on the first thread
        // afterwards.
        EXPECT_NO_THROW(pool.spawn([&] { ++ran; }));
        release = true;
        while (ran < 2) std::this_thread::yield();
    }
    EXPECT_EQ(ran, 2);
}

// The first task can end only after the second has run, so a pool that ran them one after the
// other would never finish. second_ran is set before release, which is why it can be checked as
// soon as release is seen.
TEST(BlockingPool, ALongTaskDoesNotHoldUpTheNext) {
    std::atomic<bool> release{false};
    std::atomic<bool> second_ran{false};
    framework::BlockingPool pool(4);
    pool.spawn([&] {
        while (!release) std::this_thread::yield();
    });
    pool.spawn([&] {
        second_ran = true;
        release = true;
    });
    while (!release) std::this_thread::yield();
    EXPECT_TRUE(second_ran);
}

}  // namespace
