// In-process image reading, resizing and JPEG writing on libvips, the stand-in for the system
// image service. BMP is read by gdk-pixbuf's BMP loader alone, because this libvips reads BMP only
// through ImageMagick, which stays blocked with the other untrusted loaders. Every decode reads
// the declared size first and refuses images above MAX_DECODED_PIXELS, so a small file cannot
// claim gigabytes of pixels. Errors carry libvips's own text, copied and cleared at once because
// libvips keeps one error buffer per process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

struct _VipsImage;

namespace platform {

inline constexpr std::uint64_t MAX_DECODED_PIXELS = 200'000'000;
inline constexpr std::string_view IMAGE_TOO_LARGE = "image is too large";
inline constexpr std::string_view UNKNOWN_IMAGE_FORMAT = "The image format could not be determined";

// Messages of the image service's thumbnail call.
inline constexpr std::string_view IMAGEIO_URL_FAILED = "Could not create ImageIO URL for ";
inline constexpr std::string_view IMAGEIO_OPEN_FAILED = "ImageIO could not open image source.";
inline constexpr std::string_view IMAGEIO_THUMBNAIL_FAILED =
    "ImageIO could not create a thumbnail.";
inline constexpr std::string_view IMAGEIO_FINALIZE_FAILED =
    "ImageIO could not finalize JPEG thumbnail.";
inline constexpr std::string_view IMAGEIO_EMPTY_OUTPUT = "ImageIO produced an empty thumbnail.";

// A decoded image whose pixels are in memory; move-only owner of one libvips reference.
class DecodedImage {
  public:
    DecodedImage() = default;
    explicit DecodedImage(_VipsImage* image) : image_(image) {}
    DecodedImage(DecodedImage&& other) noexcept : image_(other.image_) { other.image_ = nullptr; }
    DecodedImage& operator=(DecodedImage&& other) noexcept;
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;
    ~DecodedImage();

    std::uint32_t width() const;
    std::uint32_t height() const;
    std::uint32_t bands() const;
    _VipsImage* get() const { return image_; }

  private:
    _VipsImage* image_ = nullptr;
};

// Starts libvips once for the process: operation cache off, untrusted loaders blocked.
void init_image_io();

// The thumbnail call: shrink-on-load, EXIF orientation applied, longer side at most
// `max_pixel_size` (never enlarged), JPEG at `quality` with no metadata. Fails with the IMAGEIO_*
// sentences; libvips's reason goes to standard error only.
util::Result<std::string> imageio_jpeg_thumbnail(const std::filesystem::path& path,
                                                 std::uint32_t max_pixel_size,
                                                 std::uint8_t quality);

// The general decoder in three steps: read the file (error: the system error), guess the format
// from the content (JPEG, PNG, WebP, GIF, TIFF, BMP), decode every pixel (error: the library's
// text, or IMAGE_TOO_LARGE). The image keeps its pixels as stored: no rotation.
util::Result<std::string> read_image_file(const std::filesystem::path& path);
util::Result<std::string> detect_image_format(std::string_view bytes);
util::Result<DecodedImage> decode_image_bytes(std::string_view bytes, const std::string& format);
// Detection and decoding together.
util::Result<DecodedImage> decode_image_bytes(std::string_view bytes);

// Resamples to exactly `width` × `height`: box averaging where a side shrinks, linear
// interpolation where it grows.
util::Result<DecodedImage> resize_area_average(const DecodedImage& image, std::uint32_t width,
                                               std::uint32_t height);
// Resamples to exactly `width` × `height` with the linear (triangle) kernel.
util::Result<DecodedImage> resize_linear(const DecodedImage& image, std::uint32_t width,
                                         std::uint32_t height);

// Resamples to exactly `width` × `height` with the Lanczos3 kernel (small images grow).
util::Result<DecodedImage> resize_lanczos3(const DecodedImage& image, std::uint32_t width,
                                           std::uint32_t height);

// The image as 8-bit RGB (alpha dropped, not blended) on a `canvas_width` × `canvas_height`
// canvas of one colour, its top-left corner at (`left`, `top`).
util::Result<DecodedImage> place_on_canvas(const DecodedImage& image, std::uint32_t canvas_width,
                                           std::uint32_t canvas_height, std::uint32_t left,
                                           std::uint32_t top, std::uint8_t red, std::uint8_t green,
                                           std::uint8_t blue);

// 8-bit RGB JPEG at `quality` (0–100) with no EXIF, XMP or ICC block. An alpha channel is dropped
// without blending.
util::Result<std::string> encode_jpeg(const DecodedImage& image, std::uint8_t quality);

}  // namespace platform
