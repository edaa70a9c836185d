/*
 * Checks how video frames are taken with ffmpeg: finding the program, building its arguments,
 * running it once, and planning several attempts. Most runs use small shell scripts in place of
 * ffmpeg, which choose their behaviour from the arguments and often log each call, so the number
 * and order of attempts can be read back. A run that exits with a failure, one that exits well
 * without output and one that times out lead the plan along different paths. The last test uses an
 * installed ffmpeg on generated clips and is skipped where there is none.
 */
#include "thumbnails/ffmpeg_frames.h"

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "thumbnails/image_fixtures.h"

namespace thumbnails {
namespace {

// Writes a stand-in ffmpeg: `body` runs with the arguments in "$@"; "$ARGS" is them on one line.
std::string stand_in(const testing_support::TempFolder& folder, const std::string& name,
                     const std::string& body) {
    return fixtures::executable_script(folder / name, "ARGS=\"$*\"\n" + body);
}

// The search starts child processes, so its result is kept in a static and made once for the whole
// test program. It is empty when no candidate works.
const std::optional<std::string>& real_ffmpeg() {
    static const std::optional<std::string> path = resolve_ffmpeg_path(ffmpeg_candidate_paths());
    return path;
}

// A clip made by the real ffmpeg from its test source.
std::filesystem::path make_clip(const testing_support::TempFolder& folder, const std::string& name,
                                const std::vector<std::string>& options) {
    // Reads the path without checking it, so callers must first make sure that real_ffmpeg() holds
    // one. The source is generated at 320 × 180 and 25 frames a second, and needs no input file.
    std::vector<std::string> arguments = {
        *real_ffmpeg(), "-hide_banner", "-loglevel", "error",
        "-f",           "lavfi",        "-i",        "testsrc2=size=320x180:rate=25"};
    // ffmpeg applies output options to the file named after them, so they must come before the
    // output path.
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back((folder / name).string());
    platform::ChildOptions child_options{arguments, true};
    auto child = platform::start_child(child_options);
    EXPECT_TRUE(child);
    auto outcome = platform::wait_child(std::move(*child), std::nullopt);
    EXPECT_TRUE(outcome && outcome->exit.success()) << (outcome ? outcome->standard_error : "");
    return folder / name;
}

TEST(FfmpegCandidates, InTheirOrder) {
    EXPECT_EQ(ffmpeg_candidate_paths(),
              (std::vector<std::string>{"ffmpeg", "/opt/homebrew/bin/ffmpeg",
                                        "/usr/local/bin/ffmpeg", "/opt/local/bin/ffmpeg"}));
}

TEST(FfmpegCandidates, FirstThatAnswersVersionWins) {
    testing_support::TempFolder folder;
    std::string failing = stand_in(folder, "failing", "exit 1");
    // Succeeds only when its first argument is exactly -version, so choosing it shows how
    // candidates are probed. One that cannot be started and one that exits with 1 are both passed
    // over.
    std::string working = stand_in(folder, "working", "[ \"$1\" = -version ] && exit 0; exit 2");
    EXPECT_EQ(resolve_ffmpeg_path({(folder / "missing").string(), failing, working}), working);
    EXPECT_EQ(resolve_ffmpeg_path({(folder / "missing").string(), failing}), std::nullopt);
}

TEST(FfmpegArguments, ExactVectors) {
    // Limits the longer side to 640 without enlarging: for 320 × 180, min(640,320) keeps the width
    // at 320. The -2 lets ffmpeg derive the other side in proportion as an even number. The inner
    // quotes keep the commas from being read as separators between filters.
    std::string scale = "scale='if(gt(iw,ih),min(640,iw),-2)':'if(gt(iw,ih),-2,min(640,ih))'";
    std::vector<std::string> tail = {"-i",   "/v/a.mp4", "-frames:v",  "1",          "-vf",
                                     scale,  "-f",       "image2pipe", "-vcodec",    "mjpeg",
                                     "-q:v", "4",        "-strict",    "unofficial", "pipe:1"};
    // Puts the varying options before the common tail. The tail starts with -i, so whatever is in
    // the head applies to the input, and -ss there seeks in the input before decoding.
    auto with = [&](std::vector<std::string> head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // Of the last two flags, the first adds -skip_frame nokey and the second adds the two small
    // probing limits. Together they give the low-probe form, the first alone the keyframe form,
    // and neither the exact form.
    EXPECT_EQ(ffmpeg_thumbnail_arguments("ff", "/v/a.mp4", 640, "00:00:01", true, true),
              with({"ff", "-hide_banner", "-loglevel", "error", "-probesize", "32768",
                    "-analyzeduration", "0", "-ss", "00:00:01", "-skip_frame", "nokey"}));
    EXPECT_EQ(ffmpeg_thumbnail_arguments("ff", "/v/a.mp4", 640, "00:00:01", true, false),
              with({"ff", "-hide_banner", "-loglevel", "error", "-ss", "00:00:01", "-skip_frame",
                    "nokey"}));
    EXPECT_EQ(ffmpeg_thumbnail_arguments("ff", "/v/a.mp4", 640, std::nullopt, false, false),
              with({"ff", "-hide_banner", "-loglevel", "error"}));
}

TEST(FfmpegRun, FailureMessagesOfOneRun) {
    testing_support::TempFolder folder;
    // Each case is one script body, the seek position handed over, and the full message expected.
    // Without a position the message says "without seek" in place of "at" and a time.
    struct Case {
        std::string body;
        std::optional<std::string> seek;
        std::string expected;
    };
    // Only the first line of the error output is quoted, without surrounding blanks or the
    // carriage return. With no error output the message ends without a colon. Exit 0 with no
    // output still counts as a failure. The bytes 377 and 376 are not valid UTF-8, so each becomes
    // one replacement character.
    const Case cases[] = {
        {"echo '  Invalid data found  ' >&2; echo second >&2; exit 1", "00:00:01",
         "ffmpeg video thumbnail generator exited with status exit status: 1 at 00:00:01: "
         "Invalid data found"},
        {"exit 1", "00:00:01",
         "ffmpeg video thumbnail generator exited with status exit status: 1 at 00:00:01"},
        {"printf 'crlf line\\r\\n' >&2; exit 0", std::nullopt,
         "ffmpeg video thumbnail generator produced no frame without seek: crlf line"},
        {"exit 0", "00:00:03", "ffmpeg video thumbnail generator produced no frame at 00:00:03"},
        {"kill -TERM $$", "00:00:00",
         "ffmpeg video thumbnail generator exited with status signal: 15 (SIGTERM) at 00:00:00"},
        {"printf '\\377\\376 bad\\n' >&2; exit 2", "00:00:01",
         "ffmpeg video thumbnail generator exited with status exit status: 2 at 00:00:01: "
         "\xEF\xBF\xBD\xEF\xBF\xBD bad"},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string program = stand_in(folder, "ff" + std::to_string(i++), c.body);
        auto frame =
            ffmpeg_thumbnail_for_video_seek(program, "/v/a.mkv", 640, c.seek, false, false, 2);
        ASSERT_FALSE(frame) << c.body;
        EXPECT_EQ(frame.error(), c.expected);
    }
    // Having no program at all gives a fixed message, while a path that cannot be started, as
    // below, gives the system's error text.
    auto missing = ffmpeg_thumbnail_for_video_seek(std::nullopt, "/v/a.mkv", 640, std::nullopt,
                                                   false, false, 2);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), FFMPEG_MISSING);
    auto unstartable = ffmpeg_thumbnail_for_video_seek((folder / "none").string(), "/v/a.mkv", 640,
                                                       std::nullopt, false, false, 2);
    ASSERT_FALSE(unstartable);
    EXPECT_EQ(unstartable.error(),
              "Could not run ffmpeg video thumbnail generator: No such file or directory (os "
              "error 2)");
}

TEST(FfmpegRun, InputPathIsMadeAbsolute) {
    testing_support::TempFolder folder;
    // Prints each argument on its own line. Standard output is returned as the frame's bytes
    // without checking that it is an image, so the test can read the arguments back from there.
    std::string program = stand_in(folder, "ff", "printf '%s\\n' \"$@\"");
    // A relative name starting with a dash would look like an option to ffmpeg. Made absolute, it
    // starts with a slash.
    auto frame =
        ffmpeg_thumbnail_for_video_seek(program, "-rel.mp4", 640, std::nullopt, false, false, 2);
    ASSERT_TRUE(frame) << frame.error();
    std::string expected = "-i\n" + std::filesystem::absolute("-rel.mp4").string() + "\n";
    EXPECT_NE(frame->bytes.find(expected), std::string::npos) << frame->bytes;
}

TEST(FfmpegRun, LargeOutputDoesNotStallTheChild) {
    testing_support::TempFolder folder;
    // Both amounts exceed what a pipe usually holds. If the parent waited for the exit before
    // reading, or drained only one of the two pipes, the child would block in a write until the 3
    // second limit.
    std::string program =
        stand_in(folder, "ff", "head -c 1048576 /dev/zero; head -c 300000 /dev/zero >&2");
    auto frame =
        ffmpeg_thumbnail_for_video_seek(program, "/v/a.mkv", 640, std::nullopt, false, false, 3);
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(frame->bytes.size(), 1048576u);
}

TEST(FfmpegPlan, PlainVideoFailureWithoutFallback) {
    testing_support::TempFolder folder;
    std::string program = stand_in(folder, "ff",
                                   "echo \"$ARGS\" >> " + (folder / "log").string() +
                                       "; echo 'moov atom not found' >&2; exit 1");
    auto frame = ffmpeg_thumbnail_for_video(program, "/v/a.avi", "avi", 640, false);
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error(),
              "ffmpeg video thumbnail generator exited with status exit status: 1 at 00:00:01: "
              "moov atom not found");
    std::string log = fixtures::read_file(folder / "log");
    // One logged line means one attempt. For avi, a run that exits with a failure ends the plan;
    // the other positions are not tried.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST(FfmpegPlan, FastSeekVideoThatFailsEveryAttempt) {
    testing_support::TempFolder folder;
    // Each attempt says which kind it was.
    std::string program = stand_in(folder, "ff",
                                   "case \"$ARGS\" in *probesize*) echo low >&2;; *nokey*) echo "
                                   "key >&2;; *) echo exact >&2;; esac; exit 1");
    auto frame = ffmpeg_thumbnail_for_video(program, "/v/a.mov", "mov", 640, false);
    ASSERT_FALSE(frame);
    std::string prefix =
        "ffmpeg video thumbnail generator exited with status exit status: 1 at "
        "00:00:01: ";
    // The message names the keyframe and exact failures. The low-probe failure, which would read
    // "low", does not appear in it.
    EXPECT_EQ(frame.error(), "MOV keyframe thumbnail failed: " + prefix +
                                 "key; exact thumbnail failed: " + prefix + "exact");
}

TEST(FfmpegPlan, LowProbeWithoutFrameFallsBack) {
    testing_support::TempFolder folder;
    // The low-probe run exits well but gives no frame. Runs at one second without the small probe
    // say "bad", and those at other positions or without a seek say "late".
    std::string program =
        stand_in(folder, "ff",
                 "case \"$ARGS\" in *probesize*) exit 0;; *00:00:01*) echo bad >&2; exit 1;; "
                 "*) echo late >&2; exit 1;; esac");
    auto frame = ffmpeg_thumbnail_for_video(program, "/v/a.m4v", "m4v", 640, false);
    ASSERT_FALSE(frame);
    // The empty low-probe run leads to the fallback positions, so the part under its name carries
    // the failure of the run without seek. No keyframe part appears.
    EXPECT_EQ(frame.error(),
              "M4V low-probe thumbnail failed: ffmpeg video thumbnail generator exited with status "
              "exit status: 1 without seek: late; exact thumbnail failed: ffmpeg video thumbnail "
              "generator exited with status exit status: 1 at 00:00:01: bad");
}

TEST(FfmpegPlan, KeyframeWithoutFrameFallsBackAfterTheExactAttempt) {
    testing_support::TempFolder folder;
    fixtures::write_file(folder / "frame.jpg", fixtures::jpeg(16, 9));
    // Patterns are tried from left to right, so 00:00:01 is reached only by the exact attempt,
    // since the low-probe and keyframe runs have matched earlier. The frame is available only at
    // 00:00:00.
    std::string program =
        stand_in(folder, "ff",
                 "echo \"$ARGS\" >> " + (folder / "log").string() +
                     "; case \"$ARGS\" in *probesize*) echo low >&2; exit 1;; *nokey*) exit 0;; "
                     "*00:00:01*) echo exact >&2; exit 1;; *00:00:00*) cat " +
                     (folder / "frame.jpg").string() + ";; esac");
    auto frame = ffmpeg_thumbnail_for_video(program, "/v/a.mp4", "mp4", 640, false);
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(frame->bytes, fixtures::read_file(folder / "frame.jpg"));
    std::string log = fixtures::read_file(folder / "log");
    // The four runs are low-probe, keyframe, exact and then 00:00:00. An empty keyframe run does
    // not cut out the exact attempt.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
}

TEST(FfmpegPlan, NoFrameAtOneSecondThenFallbackPositions) {
    testing_support::TempFolder folder;
    fixtures::write_file(folder / "frame.jpg", fixtures::jpeg(32, 18));
    std::string program = stand_in(folder, "ff",
                                   "echo \"$ARGS\" >> " + (folder / "log").string() +
                                       "; case \"$ARGS\" in *00:00:00*) cat " +
                                       (folder / "frame.jpg").string() + ";; *) exit 0;; esac");
    // Exit 0 without a frame at one second makes even a plain video go on to the fallback
    // positions, unlike an exit with a failure.
    auto plain = ffmpeg_thumbnail_for_video(program, "/v/a.mkv", "mkv", 640, false);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(plain->bytes, fixtures::read_file(folder / "frame.jpg"));
    EXPECT_EQ(plain->content_type, "image/jpeg");
    EXPECT_FALSE(plain->orientation);
    // The log is appended to, so it is removed here to let the next count start from zero.
    std::filesystem::remove(folder / "log");

    // With the last argument true, the plan starts at 00:00:00 and stops at the first frame. An
    // mp4 with false there begins with attempts at one second.
    auto cached = ffmpeg_thumbnail_for_video(program, "/v/Media.prv/a.mp4", "mp4", 640, true);
    ASSERT_TRUE(cached) << cached.error();
    std::string log = fixtures::read_file(folder / "log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("-ss 00:00:00"), std::string::npos);
}

TEST(FfmpegPlan, TimeOutSendsFastSeekStraightToFallbacks) {
    testing_support::TempFolder folder;
    fixtures::write_file(folder / "frame.jpg", fixtures::jpeg(16, 9));
    // exec replaces the shell with sleep, so ending the child ends the sleeper itself. Otherwise a
    // leftover sleep could hold the output pipes open for its 30 seconds. The log line is written
    // first, so a timed-out run is still counted.
    std::string program =
        stand_in(folder, "ff",
                 "echo \"$ARGS\" >> " + (folder / "log").string() +
                     "; case \"$ARGS\" in *00:00:01*) exec sleep 30;; *00:00:00*) cat " +
                     (folder / "frame.jpg").string() + ";; esac");
    auto frame = ffmpeg_thumbnail_for_video(program, "/v/a.mp4", "mp4", 640, false);
    ASSERT_TRUE(frame) << frame.error();
    std::string log = fixtures::read_file(folder / "log");
    // The two runs are the first one at one second, which times out, and the one at 00:00:00. The
    // keyframe and exact attempts are skipped, as each could cost another full wait.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;

    // The final argument is the limit in seconds, and it reappears in the message as "after 1s".
    auto timed_out = ffmpeg_thumbnail_for_video_seek(program, "/v/a.mp4", 640,
                                                     std::string("00:00:01"), false, false, 1);
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error(), "ffmpeg video thumbnail generator timed out at 00:00:01 after 1s");
}

TEST(FfmpegRealClips, EveryBranchAnswersAFrameNoLargerThanAsked) {
    // Has to come before any clip is made, because make_clip reads the program's path unchecked.
    if (!real_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    testing_support::TempFolder folder;
    struct Case {
        std::string name;
        std::vector<std::string> options;
        std::uint32_t dimension;
        int expected_width;
    };
    // The source is 320 wide, so a limit of 640 leaves 320, while 160 and 200 become the width
    // themselves. short.mp4 ends before the one second mark. sparse.mp4 allows 250 frames between
    // keyframes but has only 3 × 25 = 75, so there may be no keyframe near the seek position.
    const Case cases[] = {
        {"short.mp4", {"-t", "0.5", "-c:v", "libx264", "-pix_fmt", "yuv420p"}, 640, 320},
        {"sparse.mp4",
         {"-t", "3", "-c:v", "libx264", "-g", "250", "-pix_fmt", "yuv420p"},
         160,
         160},
        {"clip.mov", {"-t", "1.5", "-c:v", "libx264", "-pix_fmt", "yuv420p"}, 640, 320},
        {"clip.mxf", {"-t", "1.5", "-c:v", "mpeg2video", "-pix_fmt", "yuv422p"}, 200, 200},
    };
    for (const Case& c : cases) {
        auto clip = make_clip(folder, c.name, c.options);
        // Takes what follows the first dot, which works because each name in the table has just
        // one.
        std::string extension = c.name.substr(c.name.find('.') + 1);
        // Sizes and branches are under test, not speed: a loaded machine outlasts the app's bounds.
        auto frame = ffmpeg_thumbnail_for_video_within(real_ffmpeg(), clip, extension, c.dimension,
                                                       false, {60, 60});
        ASSERT_TRUE(frame) << c.name << ": " << frame.error();
        // These three bytes open a JPEG file.
        EXPECT_TRUE(frame->bytes.starts_with("\xFF\xD8\xFF")) << c.name;
        EXPECT_EQ(fixtures::image_size(frame->bytes).width, c.expected_width) << c.name;
    }
}

}  // namespace
}  // namespace thumbnails
