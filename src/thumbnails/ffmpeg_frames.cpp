// ffmpeg runs with the seek before the input, one frame, never enlarged. The input path is made
// absolute so that a file name beginning with "-" cannot be read as an option; messages keep
// the path as given. A timed-out or frameless attempt sends the plan to three fall-back positions.
#include "thumbnails/ffmpeg_frames.h"

#include <cctype>
#include <cstdio>
#include <mutex>

#include "platform/child_process.h"
#include "scanner/scan_paths.h"

namespace thumbnails {
namespace {

// Gets one JPEG frame out of a video by running ffmpeg as a child process, once or several times.
// ffmpeg_thumbnail_for_video_within sets the order of attempts; each is a call of
// ffmpeg_thumbnail_for_video_seek, which builds the arguments, waits within a bound and turns the
// outcome into bytes or an error message. The plan chooses its next step by searching that message
// for FFMPEG_TIMED_OUT and FFMPEG_NO_FRAME, so the wording is part of the control flow. Apart from
// the ffmpeg path, found once, calls share no state.
constexpr const char* MAIN_SEEK = "00:00:01";

std::string seek_part(const std::optional<std::string>& seek) {
    return seek ? " at " + *seek : std::string(" without seek");
}

std::string one_decimal(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

// Cuts off the fraction, so 1.9 seconds count as 1. The steady clock keeps the result free of
// changes to the system time.
std::uint64_t whole_seconds_since(std::chrono::steady_clock::time_point started) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count());
}

// The first line of the error text, trimmed; ": " before it when there is one.
std::string error_detail(const std::string& standard_error) {
    std::string text = scanner::display_path(standard_error);
    // Without a line break find gives npos, and substr then takes the whole text.
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The unsigned parameter matters: std::isspace is undefined for negative values, which bytes
    // of non-ASCII text can be where char is signed.
    auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    std::size_t begin = 0;
    while (begin < line.size() && space(static_cast<unsigned char>(line[begin]))) ++begin;
    std::size_t end = line.size();
    while (end > begin && space(static_cast<unsigned char>(line[end - 1]))) --end;
    line = line.substr(begin, end - begin);
    // A blank first line gives no detail even when later lines hold text.
    return line.empty() ? std::string() : ": " + line;
}

// Searches instead of comparing, because the seek position and the bound are appended to the text,
// and the fall-back plan may wrap it further.
bool timed_out(const std::string& message) {
    return message.find(FFMPEG_TIMED_OUT) != std::string::npos;
}
bool no_frame(const std::string& message) {
    return message.find(FFMPEG_NO_FRAME) != std::string::npos;
}

// Guards FFMPEG_PATH, which is written only inside the call_once and read after it, so readers
// need no lock.
std::once_flag FFMPEG_PATH_ONCE;
std::optional<std::string> FFMPEG_PATH;

}  // namespace

std::vector<std::string> ffmpeg_candidate_paths() {
    return {"ffmpeg", "/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg", "/opt/local/bin/ffmpeg"};
}

std::optional<std::string> resolve_ffmpeg_path(const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        platform::ChildOptions options;
        options.arguments = {candidate, "-version"};
        auto child = platform::start_child(options);
        // A candidate that cannot be started is skipped like one that exits with a failure; order
        // in the list decides between several that work.
        if (!child) continue;
        auto outcome = platform::wait_child(std::move(*child), std::nullopt);
        if (outcome && outcome->exit.success()) return candidate;
    }
    return std::nullopt;
}

// A search that finds nothing is remembered as well, so an ffmpeg installed later is noticed only
// after a restart. Threads arriving during the first search wait for it to end.
const std::optional<std::string>& ffmpeg_path() {
    std::call_once(FFMPEG_PATH_ONCE,
                   [] { FFMPEG_PATH = resolve_ffmpeg_path(ffmpeg_candidate_paths()); });
    return FFMPEG_PATH;
}

// Expects lower case without the dot: "MP4" or ".mp4" would not match and would get the plan for
// other videos.
bool is_fast_seek_video(std::string_view lower_extension) {
    return lower_extension == "mp4" || lower_extension == "mov" || lower_extension == "m4v";
}

std::vector<std::string> ffmpeg_thumbnail_arguments(const std::string& ffmpeg,
                                                    const std::filesystem::path& input,
                                                    std::uint32_t max_pixel_size,
                                                    const std::optional<std::string>& seek,
                                                    bool keyframes_only, bool low_probe) {
    std::vector<std::string> arguments = {ffmpeg, "-hide_banner", "-loglevel", "error"};
    if (low_probe) {
        // Keeps ffmpeg's look at the stream short before decoding. Like the seek and the frame
        // skipping below, these are input options and take effect only when they stand before
        // "-i".
        arguments.insert(arguments.end(), {"-probesize", "32768", "-analyzeduration", "0"});
    }
    if (seek) arguments.insert(arguments.end(), {"-ss", *seek});
    // Makes the decoder drop everything but keyframes, which is cheaper but can leave no frame to
    // output.
    if (keyframes_only) arguments.insert(arguments.end(), {"-skip_frame", "nokey"});
    std::string d = std::to_string(max_pixel_size);
    // The longer side is limited and -2 derives the other one, keeping the aspect and an even
    // length. With d = 320, 1920×1080 becomes 320×180 and 1080×1920 becomes 180×320, while 200×100
    // stays as it is because min picks 200. The single quotes are for ffmpeg's filter parser,
    // where a bare comma would separate filters; no shell is involved in them.
    arguments.insert(
        arguments.end(),
        {"-i", input.string(), "-frames:v", "1", "-vf",
         "scale='if(gt(iw,ih),min(" + d + ",iw),-2)':'if(gt(iw,ih),-2,min(" + d + ",ih))'", "-f",
         "image2pipe", "-vcodec", "mjpeg", "-q:v", "4", "-strict", "unofficial", "pipe:1"});
    return arguments;
}

util::Result<EncodedThumbnail> ffmpeg_thumbnail_for_video_seek(
    const std::optional<std::string>& ffmpeg, const std::filesystem::path& path,
    std::uint32_t max_pixel_size, const std::optional<std::string>& seek, bool keyframes_only,
    bool low_probe, std::uint64_t timeout_seconds) {
    if (!ffmpeg) return util::fail(std::string(FFMPEG_MISSING));
    std::error_code error;
    std::filesystem::path input = std::filesystem::absolute(path, error);
    // If the absolute path cannot be formed, the path is used as given.
    if (error) input = path;
    platform::ChildOptions options;
    options.arguments =
        ffmpeg_thumbnail_arguments(*ffmpeg, input, max_pixel_size, seek, keyframes_only, low_probe);
    options.capture_output = true;
    auto child = platform::start_child(options);
    if (!child)
        return util::fail("Could not run ffmpeg video thumbnail generator: " + child.error());
    auto outcome = platform::wait_child(std::move(*child), timeout_seconds);
    if (!outcome)
        return util::fail("Could not poll ffmpeg video thumbnail generator: " + outcome.error());
    // Tested before the exit status, so a run stopped by its bound carries the text that timed_out
    // looks for instead of being reported as a failed exit.
    if (outcome->timed_out) {
        return util::fail(std::string(FFMPEG_TIMED_OUT) + seek_part(seek) + " after " +
                          std::to_string(timeout_seconds) + "s");
    }
    if (outcome->read_error) {
        return util::fail("Could not read ffmpeg video thumbnail output: " + *outcome->read_error);
    }
    // Both conditions are needed: output from a failed run may be cut short, and ffmpeg can exit
    // with 0 without having written a frame.
    if (outcome->exit.success() && !outcome->standard_output.empty()) {
        if (outcome->elapsed_seconds >= 2.0) {
            std::fprintf(
                stderr,
                "slow ffmpeg thumbnail for %s took %ss (seek=%s stdout=%zuKB passthrough)\n",
                path.c_str(), one_decimal(outcome->elapsed_seconds).c_str(),
                seek ? seek->c_str() : "none", outcome->standard_output.size() / 1024);
        }
        // The bytes are handed on as ffmpeg wrote them, neither decoded nor re-encoded here.
        return EncodedThumbnail{std::string(JPEG_CONTENT_TYPE), std::move(outcome->standard_output),
                                std::nullopt};
    }
    std::string detail = error_detail(outcome->standard_error);
    if (!outcome->exit.success()) {
        return util::fail("ffmpeg video thumbnail generator exited with status " +
                          platform::exit_status_text(outcome->exit) + seek_part(seek) + detail);
    }
    // Reached only with exit status 0 and empty output. The message reads, for example, "ffmpeg
    // video thumbnail generator produced no frame at 00:00:01", which no_frame recognises.
    return util::fail("ffmpeg video thumbnail generator " + std::string(FFMPEG_NO_FRAME) +
                      seek_part(seek) + detail);
}

util::Result<EncodedThumbnail> ffmpeg_thumbnail_for_video_fallbacks(
    const std::optional<std::string>& ffmpeg, const std::filesystem::path& path,
    std::uint32_t max_pixel_size, std::chrono::steady_clock::time_point started,
    std::uint64_t timeout_seconds) {
    // The very start, then three seconds in, then no seek option at all. Each has its own bound,
    // so with the default of 3 seconds all three can take about 9 seconds.
    const std::optional<std::string> positions[] = {std::string("00:00:00"),
                                                    std::string("00:00:03"), std::nullopt};
    std::optional<util::Result<EncodedThumbnail>> last;
    for (const auto& seek : positions) {
        auto frame = ffmpeg_thumbnail_for_video_seek(ffmpeg, path, max_pixel_size, seek, false,
                                                     false, timeout_seconds);
        if (frame) {
            // The time runs from the caller's start, so it includes the main attempts that failed
            // before the fall-back.
            if (whole_seconds_since(started) >= 2) {
                double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                        .count();
                std::fprintf(stderr, "slow ffmpeg fallback for %s took %ss (chosen_seek=%s)\n",
                             path.c_str(), one_decimal(seconds).c_str(),
                             seek ? seek->c_str() : "none");
            }
            return frame;
        }
        last.emplace(std::move(frame));
    }
    // The list of positions is never empty, so a failure is always held here. Only the last one is
    // reported; the earlier two are overwritten.
    return std::move(*last);
}

util::Result<EncodedThumbnail> ffmpeg_thumbnail_for_video(const std::optional<std::string>& ffmpeg,
                                                          const std::filesystem::path& path,
                                                          std::string_view lower_extension,
                                                          std::uint32_t max_pixel_size,
                                                          bool in_preview_cache) {
    return ffmpeg_thumbnail_for_video_within(ffmpeg, path, lower_extension, max_pixel_size,
                                             in_preview_cache, FfmpegTimeouts{});
}

util::Result<EncodedThumbnail> ffmpeg_thumbnail_for_video_within(
    const std::optional<std::string>& ffmpeg, const std::filesystem::path& path,
    std::string_view lower_extension, std::uint32_t max_pixel_size, bool in_preview_cache,
    const FfmpegTimeouts& timeouts) {
    auto started = std::chrono::steady_clock::now();
    auto fallbacks = [&] {
        return ffmpeg_thumbnail_for_video_fallbacks(ffmpeg, path, max_pixel_size, started,
                                                    timeouts.fallback_seconds);
    };
    auto attempt = [&](bool keyframes_only, bool low_probe) {
        return ffmpeg_thumbnail_for_video_seek(ffmpeg, path, max_pixel_size, std::string(MAIN_SEEK),
                                               keyframes_only, low_probe, timeouts.main_seconds);
    };
    // Files in the preview cache skip the main attempts and go straight to the fall-back
    // positions.
    if (in_preview_cache) return fallbacks();
    if (!is_fast_seek_video(lower_extension)) {
        auto exact = attempt(false, false);
        if (exact) return exact;
        // Only a time-out or a missing frame can be cured by another position. Other failures,
        // such as an absent ffmpeg or a non-zero exit, are returned at once.
        if (timed_out(exact.error()) || no_frame(exact.error())) return fallbacks();
        return exact;
    }
    // The fast plan goes from cheap to thorough: keyframes with a short probe, keyframes with the
    // normal probe, then full decoding.
    auto low_probe = attempt(true, true);
    if (low_probe) return low_probe;
    // A time-out at any step leaves the plan at once, so the main bound is used up only one time.
    // With the defaults, a first attempt that times out costs 2 seconds and the fall-backs up to 9
    // more, about 11 in all.
    if (timed_out(low_probe.error())) return fallbacks();
    auto keyframe = attempt(true, false);
    if (keyframe) return keyframe;
    if (timed_out(keyframe.error())) return fallbacks();
    auto exact = attempt(false, false);
    if (exact) return exact;
    if (timed_out(exact.error())) return fallbacks();
    // From here on all three attempts have failed without a time-out. A keyframe run without a
    // frame sends the plan to the fall-backs, whose own error is then the answer.
    if (no_frame(keyframe.error())) return fallbacks();
    std::string upper;
    for (char c : lower_extension)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // When only the short probe lacked a frame, the fall-backs are still tried, but their error is
    // joined with that of the exact attempt, which would otherwise be lost.
    if (no_frame(low_probe.error())) {
        auto fallback = fallbacks();
        if (fallback) return fallback;
        return util::fail(upper + " low-probe thumbnail failed: " + fallback.error() +
                          "; exact thumbnail failed: " + exact.error());
    }
    return util::fail(upper + " keyframe thumbnail failed: " + keyframe.error() +
                      "; exact thumbnail failed: " + exact.error());
}

}  // namespace thumbnails
