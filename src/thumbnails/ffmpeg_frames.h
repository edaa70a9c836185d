// Video thumbnails: one frame from ffmpeg, scaled and written as JPEG to its standard output.
// The ffmpeg to use is found once per process (`FFMPEG_PATH`); the functions below take it as a
// parameter so that a stand-in program can play ffmpeg in tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "thumbnails/encoded_thumbnail.h"
#include "util/result.h"

namespace thumbnails {

inline constexpr std::string_view FFMPEG_MISSING =
    "ffmpeg is not installed, and Quick Look could not produce a video thumbnail.";
inline constexpr std::string_view FFMPEG_TIMED_OUT = "ffmpeg video thumbnail generator timed out";
inline constexpr std::string_view FFMPEG_NO_FRAME = "produced no frame";

// "ffmpeg" (on PATH), then the usual install locations.
std::vector<std::string> ffmpeg_candidate_paths();

// The first candidate that starts with "-version" and exits 0; waited for without a time-out.
std::optional<std::string> resolve_ffmpeg_path(const std::vector<std::string>& candidates);

// `FFMPEG_PATH`: resolved on first use, then the same for the rest of the process.
const std::optional<std::string>& ffmpeg_path();

bool is_fast_seek_video(std::string_view lower_extension);

// The argument vector of one run, the program first; `input` goes after "-i" as given.
std::vector<std::string> ffmpeg_thumbnail_arguments(const std::string& ffmpeg,
                                                    const std::filesystem::path& input,
                                                    std::uint32_t max_pixel_size,
                                                    const std::optional<std::string>& seek,
                                                    bool keyframes_only, bool low_probe);

util::Result<EncodedThumbnail> ffmpeg_thumbnail_for_video_seek(
    const std::optional<std::string>& ffmpeg, const std::filesystem::path& path,
    std::uint32_t max_pixel_size, const std::optional<std::string>& seek, bool keyframes_only,
    bool low_probe, std::uint64_t timeout_seconds);

// The bound of each run: the first attempts, then each fall-back position.
struct FfmpegTimeouts {
    std::uint64_t main_seconds = 2;
    std::uint64_t fallback_seconds = 3;
};

util::Result<EncodedThumbnail> ffmpeg_thumbnail_for_video_fallbacks(
    const std::optional<std::string>& ffmpeg, const std::filesystem::path& path,
    std::uint32_t max_pixel_size, std::chrono::steady_clock::time_point started,
    std::uint64_t timeout_seconds = FfmpegTimeouts{}.fallback_seconds);

// The plan of attempts for one video; `lower_extension` picks the fast-seek plan.
util::Result<EncodedThumbnail> ffmpeg_thumbnail_for_video(const std::optional<std::string>& ffmpeg,
                                                          const std::filesystem::path& path,
                                                          std::string_view lower_extension,
                                                          std::uint32_t max_pixel_size,
                                                          bool in_preview_cache);

// The same plan under other bounds (a loaded machine's tests of real clips).
util::Result<EncodedThumbnail> ffmpeg_thumbnail_for_video_within(
    const std::optional<std::string>& ffmpeg, const std::filesystem::path& path,
    std::string_view lower_extension, std::uint32_t max_pixel_size, bool in_preview_cache,
    const FfmpegTimeouts& timeouts);

}  // namespace thumbnails
