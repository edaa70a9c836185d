// Small images made by the tests with libvips: a gradient so that orientation and size can be
// told apart, saved in the format a test needs, with the tests' temporary folder.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <vips/vips.h>

#include "platform/image_io.h"
#include "support/temp_folder.h"

namespace fixtures {

// Replaces an existing file, which lets a test change a photo in place. The parent folder has to
// exist already. The stream closes on return, so the bytes can be read back at once.
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A width × height sRGB gradient with `bands` bands (4: the last one is alpha, 0 on the left
// half).
inline VipsImage* gradient(int width, int height, int bands = 3) {
    // libvips has to be started before its first operation, so each gradient begins with this
    // call.
    platform::init_image_io();
    VipsImage* x = nullptr;
    // Band 0 of this image holds the column number and band 1 the row number.
    vips_xyz(&x, width, height, nullptr);
    VipsImage* scaled = nullptr;
    // One factor per band stretches each axis over the 8-bit range whatever the size: at width 64,
    // column 32 becomes 127.
    double scale[] = {255.0 / width, 255.0 / height};
    double offset[] = {0, 0};
    vips_linear(x, &scaled, scale, offset, 2, "uchar", TRUE, nullptr);
    g_object_unref(x);
    VipsImage* first = nullptr;
    vips_extract_band(scaled, &first, 0, nullptr);
    // Joining the x and y bands with a second copy of x gives three bands: red and blue follow the
    // column, green follows the row.
    VipsImage* parts[4] = {scaled, first, nullptr, nullptr};
    VipsImage* joined = nullptr;
    vips_bandjoin(parts, &joined, 2, nullptr);
    g_object_unref(first);
    g_object_unref(scaled);
    if (bands == 4) {
        VipsImage* mask = nullptr;
        VipsImage* column = nullptr;
        vips_xyz(&column, width, height, nullptr);
        VipsImage* x_only = nullptr;
        vips_extract_band(column, &x_only, 0, nullptr);
        // The comparison yields 255 where it holds and 0 elsewhere. At width 64 columns 0 to 32
        // are transparent and 33 to 63 opaque.
        vips_relational_const1(x_only, &mask, VIPS_OPERATION_RELATIONAL_MORE, width / 2.0, nullptr);
        VipsImage* with_alpha = nullptr;
        vips_bandjoin2(joined, mask, &with_alpha, nullptr);
        g_object_unref(column);
        g_object_unref(x_only);
        g_object_unref(mask);
        g_object_unref(joined);
        joined = with_alpha;
    }
    VipsImage* typed = nullptr;
    // Marks the bands as sRGB without changing a value, since they come from coordinates and not
    // from a colour image.
    vips_copy(joined, &typed, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
    g_object_unref(joined);
    return typed;
}

// Saves `image` (taken over) by file name suffix, e.g. ".jpg", ".png[compression=1]".
inline std::string save(VipsImage* image, const std::string& suffix) {
    void* buffer = nullptr;
    size_t length = 0;
    int status = vips_image_write_to_buffer(image, suffix.c_str(), &buffer, &length, nullptr);
    // Released before the status is checked, so the image is given up on failure as well.
    g_object_unref(image);
    // EXPECT is used because ASSERT can stand only in functions that return void.
    EXPECT_EQ(status, 0) << vips_error_buffer();
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

// A JPEG whose EXIF orientation is `orientation` (1–8).
inline std::string jpeg_with_orientation(int width, int height, int orientation) {
    VipsImage* image = gradient(width, height);
    VipsImage* copy = nullptr;
    // Metadata may be set only on an image nobody else shares, so the orientation goes on a
    // private copy. The pixels are not turned: the file stores width × height as given.
    vips_copy(image, &copy, nullptr);
    g_object_unref(image);
    vips_image_set_int(copy, "orientation", orientation);
    return save(copy, ".jpg");
}

inline std::string jpeg(int width, int height, int quality = 75) {
    // With strip the file carries no metadata, and so no orientation either.
    return save(gradient(width, height), ".jpg[Q=" + std::to_string(quality) + ",strip]");
}

struct Size {
    int width = 0;
    int height = 0;
};

inline Size image_size(const std::string& bytes) {
    VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
    // Bytes that cannot be decoded give 0 × 0, which then fails the caller's size comparison.
    if (image == nullptr) return {};
    Size size{vips_image_get_width(image), vips_image_get_height(image)};
    g_object_unref(image);
    return size;
}

// True when the JPEG holds an APP1 (EXIF/XMP) or APP2 (ICC) segment.
inline bool jpeg_has_metadata(const std::string& bytes) {
    // Starts after the two-byte start marker and hops from segment to segment. The loop condition
    // makes sure the marker and the length, four bytes together, are present.
    std::size_t i = 2;
    while (i + 4 <= bytes.size() && static_cast<unsigned char>(bytes[i]) == 0xFF) {
        unsigned char marker = static_cast<unsigned char>(bytes[i + 1]);
        // Compressed image data follows this marker and no longer has the segment layout, so the
        // search ends here.
        if (marker == 0xDA) return false;
        if (marker == 0xE1 || marker == 0xE2) return true;
        std::size_t length = (std::size_t{static_cast<unsigned char>(bytes[i + 2])} << 8) |
                             static_cast<unsigned char>(bytes[i + 3]);
        // The big-endian length counts its own two bytes but not the marker: a length of 16 moves
        // on by 18.
        i += 2 + length;
    }
    return false;
}

// A BMP written by hand (24-bit, bottom-up), because this libvips cannot save BMP.
inline std::string bmp(int width, int height) {
    // Rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and takes 16.
    int row = (width * 3 + 3) / 4 * 4;
    std::string out;
    // Writes the low `size` bytes of the value, lowest first, as BMP fields are little-endian.
    auto put = [&out](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    out += "BM";
    put(static_cast<std::uint32_t>(54 + row * height), 4);
    put(0, 4);
    // The pixels start at byte 54, after a 14-byte file header and the 40-byte header that follows
    // it.
    put(54, 4);
    put(40, 4);
    put(static_cast<std::uint32_t>(width), 4);
    put(static_cast<std::uint32_t>(height), 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(static_cast<std::uint32_t>(row * height), 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    // The first row written is the bottom one, so green grows upwards. Each pixel is stored as
    // blue, green, red.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            out += static_cast<char>(x * 255 / width);
            out += static_cast<char>(y * 255 / height);
            out += static_cast<char>(128);
        }
        out.append(static_cast<std::size_t>(row - width * 3), '\0');
    }
    return out;
}

inline std::string executable_script(const std::filesystem::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body + "\n");
    // A newly written file has no execute permission, so it is added before the path is handed out
    // as a program.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
}

}  // namespace fixtures
