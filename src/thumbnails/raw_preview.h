// JPEG previews embedded in camera RAW files. The TIFF-directory reader lists the previews that
// the first 512 KiB point to, reads each one's frame header for its size, and answers the
// smallest that fills the requested size (else the largest) byte for byte, with the file's
// orientation. The two scans look for JPEG streams anywhere in a whole file and decode them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/image_io.h"
#include "thumbnails/encoded_thumbnail.h"
#include "util/result.h"

namespace thumbnails {

inline constexpr std::size_t RAW_METADATA_BYTES = 524'288;
inline constexpr std::uint64_t RAW_PREVIEW_MAX_LENGTH = 33'554'432;
inline constexpr std::size_t RAW_PREVIEW_HEADER_BYTES = 262'144;
inline constexpr int RAW_JPEG_SCAN_ATTEMPTS = 32;

enum class TiffByteOrder { little, big };

inline constexpr std::uint16_t TIFF_TYPE_SHORT = 3;
inline constexpr std::uint16_t TIFF_TYPE_LONG = 4;

struct EmbeddedPreviewCandidate {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const EmbeddedPreviewCandidate&) const = default;
};

// The entry's first value, for SHORT and LONG entries whose values lie within `bytes`.
std::optional<std::uint64_t> first_tiff_entry_value(std::string_view bytes, TiffByteOrder order,
                                                    std::uint16_t type, std::uint32_t count,
                                                    std::size_t value_field);

// The preview candidates the directories name, in walk order, lengths 1 to 32 MiB; width and
// height are still 0.
std::vector<EmbeddedPreviewCandidate> tiff_preview_candidates(std::string_view head);

// The first Orientation value 1 to 8 in walk order; none when an Orientation entry has no value.
std::optional<std::uint16_t> tiff_orientation(std::string_view head);

// Width and height from the frame header of a JPEG's first bytes; none when the markers reach
// the scan or the end before a frame header.
std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_frame_size(std::string_view header);

// Best first: the smallest preview whose longer side reaches `dimension`, else the largest;
// equal areas by fewer bytes; otherwise as found.
void order_preview_candidates(std::vector<EmbeddedPreviewCandidate>& candidates,
                              std::uint32_t dimension);

// Nothing when no usable preview exists; a failure only when the file cannot be opened, read or
// positioned.
util::Result<std::optional<EncodedThumbnail>> embedded_raw_thumbnail_from_tiff_metadata(
    const std::filesystem::path& path, std::uint32_t dimension);

// True when the first directory of a TIFF structure is marked as a reduced-resolution image
// (NewSubfileType bit 0): in a RAW file that is the small stored thumbnail, the one image a
// general image reader loads from it.
bool first_tiff_directory_is_reduced(std::string_view head);
// The same for the first 512 KiB of a file; false when it cannot be read.
bool file_first_tiff_directory_is_reduced(const std::filesystem::path& path);

// The first JPEG stream in `bytes` that decodes, at most 32 tried.
std::optional<platform::DecodedImage> first_decodable_embedded_jpeg(std::string_view bytes);

// The decodable JPEG stream with the most pixels, at most 32 tried.
std::optional<platform::DecodedImage> decode_best_embedded_jpeg(std::string_view bytes);

}  // namespace thumbnails
