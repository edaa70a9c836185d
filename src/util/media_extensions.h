// The file extensions of each kind of file that gets a picture, lower case, each list written
// once: the thumbnail classes, the order thumbnails are made in, the Quick Look stand-in's RAW
// test and the storage categories read them. The interface keeps its own copy
// (ui/src/features/previews/previewable.ts); a test there reads this file and compares.
#pragma once

#include <string_view>

namespace util {

inline constexpr std::string_view COMMON_IMAGE_EXTENSIONS[] = {"jpg",  "jpeg", "png",
                                                               "webp", "gif",  "bmp"};

inline constexpr std::string_view TIFF_EXTENSIONS[] = {"tif", "tiff"};

inline constexpr std::string_view RAW_PHOTO_EXTENSIONS[] = {
    "arw", "cr2", "cr3", "dng", "erf", "gpr", "iiq", "k25", "kdc", "mef", "mos", "mrw",
    "nef", "nrw", "orf", "pef", "raf", "raw", "rw2", "rwl", "sr2", "srf", "x3f"};

inline constexpr std::string_view VIDEO_EXTENSIONS[] = {"mp4", "mov",  "m4v", "avi", "mkv",
                                                        "wmv", "mpeg", "mpg", "mxf", "r3d"};

// Documents and drawings whose picture Quick Look renders.
inline constexpr std::string_view RENDERED_DOCUMENT_EXTENSIONS[] = {
    "pdf", "psd", "ai", "indd", "doc", "docx", "ppt", "pptx", "xls", "xlsx", "rtf", "svg"};

}  // namespace util
