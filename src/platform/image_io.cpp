// libvips stand-in for the system image service and the in-process decoders and encoders.
// Files are opened through VipsSource so that a file name is never parsed for "[options]".
// Pixels are forced into memory right after a decode so that decoding errors surface at the
// decode step, not later inside the encoder.
#include "platform/image_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <vips/vips.h>
// Not part of vips.h, and needs it first.
#include <vips/vector.h>

#include "util/os_error.h"

namespace platform {
namespace {

// Owner of one GObject reference for the length of a function.
template <class T>
class Ref {
  public:
    Ref() = default;
    // Takes over the reference that is passed in without adding one, so the object must not be
    // unreferenced elsewhere.
    explicit Ref(T* object) : object_(object) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        // A failed libvips or gdk-pixbuf call leaves the pointer null, and g_object_unref does not
        // accept null.
        if (object_ != nullptr) g_object_unref(object_);
    }
    T* get() const { return object_; }
    // For calls that return an object through a pointer argument. Use it only while the Ref is
    // empty: an object already held would be overwritten without being unreferenced.
    T** out() { return &object_; }
    // Hands the reference to the caller and empties the Ref, so the destructor does not drop what
    // a DecodedImage now owns.
    T* release() {
        T* object = object_;
        object_ = nullptr;
        return object;
    }

  private:
    T* object_ = nullptr;
};

// The text libvips left for the failing call; the buffer is cleared for the next caller.
std::string library_error() {
    // Copying and clearing happen in one call, so the text of this failure cannot turn up again in
    // the next one. The copy is GLib memory, hence g_free.
    char* copy = vips_error_buffer_copy();
    std::string text = copy != nullptr ? copy : "";
    g_free(copy);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // Several lines are joined so the text fits in one message.
    for (char& c : text) {
        // Trailing breaks are already gone here, so "bad header\nread failed\n" comes out as "bad
        // header read failed" with no blank at the end.
        if (c == '\n') c = ' ';
    }
    // Callers print or return this text as the reason, so it is never left empty.
    return text.empty() ? std::string("unknown libvips error") : text;
}

// The image as 8-bit sRGB without alpha: the form every JPEG and canvas is made from. Alpha is
// dropped, not blended: transparent pixels keep the colour they hold.
util::Result<DecodedImage> opaque_srgb_8bit(VipsImage* image) {
    // The steps below only build a pipeline; the pixels are computed when the caller saves or
    // copies the result. Each libvips result keeps its inputs alive, so these local references may
    // go at return.
    Ref<VipsImage> opaque;
    if (vips_image_hasalpha(image)) {
        // Keeps bands 0 to n-2, since alpha is the last one: RGBA goes from 4 bands to 3, grey
        // with alpha from 2 to 1.
        if (vips_extract_band(image, opaque.out(), 0, "n", vips_image_get_bands(image) - 1,
                              nullptr) != 0) {
            return util::fail(library_error());
        }
        image = opaque.get();
    }
    Ref<VipsImage> rgb;
    // Grey input also leaves this step with three bands, which place_on_canvas needs for its
    // three-value background.
    if (vips_colourspace(image, rgb.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
        return util::fail(library_error());
    }
    // release() moves the reference into the result; returning get() would leave the Ref to drop
    // it as well.
    if (vips_image_get_format(rgb.get()) == VIPS_FORMAT_UCHAR) return DecodedImage(rgb.release());
    // Reached when the image is tagged sRGB but its samples are not bytes, for example floats. The
    // cast clips values to 0-255.
    Ref<VipsImage> eight_bit;
    if (vips_cast_uchar(rgb.get(), eight_bit.out(), nullptr) != 0) {
        return util::fail(library_error());
    }
    return DecodedImage(eight_bit.release());
}

bool too_many_pixels(std::uint64_t width, std::uint64_t height) {
    // The limit itself is allowed: 20000 × 10000 is exactly 200,000,000 and passes, 20000 × 10001
    // is refused. Callers pass sides of at most 32 bits, so the 64-bit product cannot wrap.
    return width * height > MAX_DECODED_PIXELS;
}

bool looks_like_bmp(std::string_view bytes) {
    return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

// Reads a little-endian number of at most 4 bytes. The caller must have checked that at + size
// lies within the data, as there is no bounds check here.
std::uint32_t read_le(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // The bytes 0x90 0x01 give 0x90 | 0x01 << 8 = 0x190 = 400. Without the unsigned char cast,
        // 0x90 could be sign-extended and set every higher bit.
        value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    }
    return value;
}

// The declared size of a BMP, from the core (12-byte) or the later info headers.
std::optional<std::pair<std::uint64_t, std::uint64_t>> bmp_declared_size(std::string_view bytes) {
    // The furthest field read below is the 4-byte height at offset 22, which ends at byte 26.
    // Shorter data has no declared size, and decode_bmp then leaves it to the loader to judge.
    if (bytes.size() < 26) return std::nullopt;
    std::uint32_t header_size = read_le(bytes, 14, 4);
    // The core header stores both sides as unsigned 16-bit numbers, so they need no sign handling.
    if (header_size == 12)
        return std::pair<std::uint64_t, std::uint64_t>{read_le(bytes, 18, 2),
                                                       read_le(bytes, 20, 2)};
    // Later headers store signed 32-bit sides; a negative height marks rows stored from top to
    // bottom and is not an error.
    auto width = static_cast<std::int32_t>(read_le(bytes, 18, 4));
    auto height = static_cast<std::int32_t>(read_le(bytes, 22, 4));
    auto magnitude = [](std::int32_t v) {
        // Negated in 64 bits because the smallest 32-bit value has no positive counterpart there:
        // -480 gives 480, and -2147483648 gives 2147483648.
        return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(v))
                     : static_cast<std::uint64_t>(v);
    };
    return std::pair<std::uint64_t, std::uint64_t>{magnitude(width), magnitude(height)};
}

util::Result<DecodedImage> decode_bmp(std::string_view bytes) {
    // Runs before the loader sees any byte, so an oversized claim is refused before memory for its
    // pixels is requested.
    if (auto size = bmp_declared_size(bytes); size && too_many_pixels(size->first, size->second)) {
        return util::fail(std::string(IMAGE_TOO_LARGE));
    }
    GError* error = nullptr;
    Ref<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("bmp", &error));
    // Captures `error` by reference, so it reports whatever the latest loader call stored there,
    // and frees it.
    auto failure = [&error]() {
        std::string text = error != nullptr ? error->message : "BMP loader failed";
        g_clear_error(&error);
        return util::fail(text);
    };
    if (loader.get() == nullptr) return failure();
    if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()),
                                 bytes.size(), &error)) {
        // A loader has to be closed before its last reference goes. The second error is discarded
        // because `error` already holds the one from the write.
        gdk_pixbuf_loader_close(loader.get(), nullptr);
        return failure();
    }
    // Closing tells the loader that no more data follows, so a file that was cut short may be
    // reported only here.
    if (!gdk_pixbuf_loader_close(loader.get(), &error)) return failure();
    // The pixbuf is borrowed from the loader and stays valid only as long as it does, so it is not
    // wrapped in a Ref.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (pixbuf == nullptr) return util::fail(std::string("BMP loader produced no image"));
    int width = gdk_pixbuf_get_width(pixbuf);
    int height = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    // The copy below counts one byte per sample, and its sizes are cast to unsigned, so other
    // depths and non-positive sides must stop here.
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || width <= 0 || height <= 0) {
        return util::fail(std::string("BMP loader produced an unsupported image"));
    }
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    // Bytes of real pixels in a row, without the padding that the stride may include.
    std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    std::vector<unsigned char> tight(row * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // libvips expects rows without gaps. With 3 pixels of 3 channels and a stride of 12, row 1
        // is read from byte 12 and written to byte 9. Only `row` bytes are copied because the last
        // row may lack its padding.
        std::memcpy(tight.data() + row * static_cast<std::size_t>(y),
                    pixels + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y), row);
    }
    // libvips makes its own copy of the pixels, so `tight` may be freed when the function returns.
    Ref<VipsImage> raw(vips_image_new_from_memory_copy(tight.data(), tight.size(), width, height,
                                                       channels, VIPS_FORMAT_UCHAR));
    if (raw.get() == nullptr) return util::fail(library_error());
    Ref<VipsImage> typed;
    // Plain memory says nothing about its colour space; the tag gives later conversions in
    // opaque_srgb_8bit a defined starting point.
    if (vips_copy(raw.get(), typed.out(), "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) !=
        0) {
        return util::fail(library_error());
    }
    VipsImage* memory = vips_image_copy_memory(typed.get());
    if (memory == nullptr) return util::fail(library_error());
    return DecodedImage(memory);
}

// Loaders of the formats the general decoder reads; everything else is "not an image" to it.
constexpr std::string_view DECODER_LOADERS[] = {"VipsForeignLoadJpeg", "VipsForeignLoadPng",
                                                "VipsForeignLoadWebp", "VipsForeignLoadNsgif",
                                                "VipsForeignLoadGif",  "VipsForeignLoadTiff"};

// Last step of the three resize functions. It corrects the size if needed, then computes the
// pixels, so errors in the lazy resize are reported here and the result no longer depends on
// `resized`.
util::Result<DecodedImage> fit_exactly(Ref<VipsImage>& resized, std::uint32_t width,
                                       std::uint32_t height) {
    VipsImage* current = resized.get();
    Ref<VipsImage> fixed;
    if (static_cast<std::uint32_t>(current->Xsize) != width ||
        static_cast<std::uint32_t>(current->Ysize) != height) {
        // Rounding inside libvips can miss by one pixel; crop or repeat the edge to the size.
        if (vips_embed(current, fixed.out(), 0, 0, static_cast<int>(width),
                       static_cast<int>(height), "extend", VIPS_EXTEND_COPY, nullptr) != 0) {
            return util::fail(library_error());
        }
        current = fixed.get();
    }
    VipsImage* memory = vips_image_copy_memory(current);
    if (memory == nullptr) return util::fail(library_error());
    return DecodedImage(memory);
}

void write_reason(std::string_view sentence, const std::string& reason) {
    // The precision argument is needed because a string_view need not end in a null byte.
    std::fprintf(stderr, "%.*s %s\n", static_cast<int>(sentence.size()), sentence.data(),
                 reason.c_str());
}

}  // namespace

DecodedImage& DecodedImage::operator=(DecodedImage&& other) noexcept {
    // Without this test, assigning an image to itself would drop its reference and then lose the
    // pointer.
    if (this != &other) {
        if (image_ != nullptr) g_object_unref(image_);
        image_ = other.image_;
        // Leaves the source empty, so only one of the two destructors drops the reference.
        other.image_ = nullptr;
    }
    return *this;
}

DecodedImage::~DecodedImage() {
    if (image_ != nullptr) g_object_unref(image_);
}

// The three size getters read straight from the image, so the object must hold one: not
// default-constructed, not moved from.
std::uint32_t DecodedImage::width() const {
    return static_cast<std::uint32_t>(vips_image_get_width(image_));
}
std::uint32_t DecodedImage::height() const {
    return static_cast<std::uint32_t>(vips_image_get_height(image_));
}
std::uint32_t DecodedImage::bands() const {
    return static_cast<std::uint32_t>(vips_image_get_bands(image_));
}

void init_image_io() {
    static std::once_flag once;
    // Threads that arrive during the first call wait until the whole setup is done, so none sees
    // libvips half configured.
    std::call_once(once, [] {
        // A failed start is not reported here; its text is cleared so that it is not mistaken for
        // the reason of a later failure.
        if (VIPS_INIT("tolvane") != 0) vips_error_clear();
        // Thumbnails of many different files: cached operations would only hold memory.
        vips_cache_set_max(0);
        // Works on the operation classes that VIPS_INIT registers, so it has to come after it.
        vips_block_untrusted_set(TRUE);
        // liborc's generated code crashed a batch of four thumbnail workers (SIGSEGV inside
        // liborc); the plain C paths are safe on several threads.
        vips_vector_set_enabled(FALSE);
    });
}

util::Result<std::string> imageio_jpeg_thumbnail(const std::filesystem::path& path,
                                                 std::uint32_t max_pixel_size,
                                                 std::uint8_t quality) {
    init_image_io();
    if (path.empty()) return util::fail(std::string(IMAGEIO_URL_FAILED) + path.string());
    // Clamped before the cast, as a large request such as 4294967295 would otherwise turn into -1.
    int size = static_cast<int>(std::min<std::uint32_t>(max_pixel_size, VIPS_MAX_COORD));

    // The content decides whether this is a BMP for gdk-pixbuf.
    char head[2] = {0, 0};
    // Two bytes are enough to choose the path, so files of other formats are not read whole into
    // memory.
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::size_t got = std::fread(head, 1, sizeof head, file);
        std::fclose(file);
        if (got < 2) head[0] = 0;
    } else {
        write_reason(IMAGEIO_OPEN_FAILED, util::os_error_text(errno));
        return util::fail(std::string(IMAGEIO_OPEN_FAILED));
    }

    Ref<VipsImage> thumbnail;
    // This path needs the entire file, because decode_bmp works on bytes in memory.
    if (looks_like_bmp(std::string_view(head, 2))) {
        auto bytes = read_image_file(path);
        if (!bytes) {
            write_reason(IMAGEIO_OPEN_FAILED, bytes.error());
            return util::fail(std::string(IMAGEIO_OPEN_FAILED));
        }
        auto image = decode_bmp(*bytes);
        if (!image) {
            write_reason(IMAGEIO_OPEN_FAILED, image.error());
            return util::fail(std::string(IMAGEIO_OPEN_FAILED));
        }
        // Width and height form a box that the image must fit with its proportions kept: 4000 ×
        // 3000 with size 400 gives 400 × 300. VIPS_SIZE_DOWN leaves smaller images as they are.
        if (vips_thumbnail_image(image->get(), thumbnail.out(), size, "height", size, "size",
                                 VIPS_SIZE_DOWN, nullptr) != 0) {
            write_reason(IMAGEIO_THUMBNAIL_FAILED, library_error());
            return util::fail(std::string(IMAGEIO_THUMBNAIL_FAILED));
        }
    } else {
        // Opened only for the header: libvips decodes pixels on demand, so the declared size is
        // known here before the costly work begins.
        Ref<VipsSource> header_source(vips_source_new_from_file(path.c_str()));
        Ref<VipsImage> header;
        if (header_source.get() != nullptr) {
            *header.out() = vips_image_new_from_source(header_source.get(), "", "access",
                                                       VIPS_ACCESS_SEQUENTIAL, nullptr);
        }
        if (header.get() == nullptr) {
            write_reason(IMAGEIO_OPEN_FAILED, library_error());
            return util::fail(std::string(IMAGEIO_OPEN_FAILED));
        }
        if (too_many_pixels(static_cast<std::uint64_t>(header.get()->Xsize),
                            static_cast<std::uint64_t>(header.get()->Ysize))) {
            write_reason(IMAGEIO_THUMBNAIL_FAILED, std::string(IMAGE_TOO_LARGE));
            return util::fail(std::string(IMAGEIO_THUMBNAIL_FAILED));
        }
        // A fresh source lets the thumbnail call pick its own loader settings, such as
        // shrink-on-load, independent of the header's loader.
        Ref<VipsSource> source(vips_source_new_from_file(path.c_str()));
        if (source.get() == nullptr ||
            vips_thumbnail_source(source.get(), thumbnail.out(), size, "height", size, "size",
                                  VIPS_SIZE_DOWN, nullptr) != 0) {
            write_reason(IMAGEIO_THUMBNAIL_FAILED, library_error());
            return util::fail(std::string(IMAGEIO_THUMBNAIL_FAILED));
        }
    }
    // The thumbnail is still lazy; computing it now means a damaged file fails as a thumbnail
    // error and not as a JPEG one.
    VipsImage* memory = vips_image_copy_memory(thumbnail.get());
    if (memory == nullptr) {
        write_reason(IMAGEIO_THUMBNAIL_FAILED, library_error());
        return util::fail(std::string(IMAGEIO_THUMBNAIL_FAILED));
    }
    auto jpeg = encode_jpeg(DecodedImage(memory), quality);
    if (!jpeg) {
        write_reason(IMAGEIO_FINALIZE_FAILED, jpeg.error());
        return util::fail(std::string(IMAGEIO_FINALIZE_FAILED));
    }
    if (jpeg->empty()) return util::fail(std::string(IMAGEIO_EMPTY_OUTPUT));
    return jpeg;
}

util::Result<std::string> read_image_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return util::fail(util::os_error_text(errno));
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        // Opening a directory for reading succeeds, so that mistake shows up here as a read error.
        if (got < 0) {
            if (errno == EINTR) continue;
            // Saved first because close() may overwrite errno.
            int saved = errno;
            ::close(fd);
            return util::fail(util::os_error_text(saved));
        }
        // End of file. An empty file is therefore a success with an empty string.
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

util::Result<std::string> detect_image_format(std::string_view bytes) {
    init_image_io();
    // Must come before libvips is asked, which has no permitted loader for BMP here. The returned
    // "bmp" is the word decode_image_bytes tests for.
    if (looks_like_bmp(bytes)) return std::string("bmp");
    const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
    if (loader == nullptr) {
        vips_error_clear();
        return util::fail(std::string(UNKNOWN_IMAGE_FORMAT));
    }
    std::string_view name(loader);
    for (std::string_view allowed : DECODER_LOADERS) {
        // Compared as a prefix because libvips returns the full class name, such as
        // VipsForeignLoadJpegBuffer for JPEG data in memory.
        if (name.starts_with(allowed)) return std::string(name);
    }
    return util::fail(std::string(UNKNOWN_IMAGE_FORMAT));
}

util::Result<DecodedImage> decode_image_bytes(std::string_view bytes, const std::string& format) {
    init_image_io();
    // Only "bmp" changes the route. For any other value libvips looks at the content again, so
    // `format` does not force a loader.
    if (format == "bmp") return decode_bmp(bytes);
    Ref<VipsImage> image(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr));
    if (image.get() == nullptr) return util::fail(library_error());
    // Only the header has been read so far; the pixels are decoded by the copy below.
    if (too_many_pixels(static_cast<std::uint64_t>(image.get()->Xsize),
                        static_cast<std::uint64_t>(image.get()->Ysize))) {
        return util::fail(std::string(IMAGE_TOO_LARGE));
    }
    // The image above refers to the caller's bytes without copying them. After this copy the
    // result stands alone and the caller may free them.
    VipsImage* memory = vips_image_copy_memory(image.get());
    if (memory == nullptr) return util::fail(library_error());
    return DecodedImage(memory);
}

util::Result<DecodedImage> decode_image_bytes(std::string_view bytes) {
    auto format = detect_image_format(bytes);
    // The error moves over to the other Result type unchanged, so callers see UNKNOWN_IMAGE_FORMAT
    // as it was set.
    if (!format) return std::move(format).take_error();
    return decode_image_bytes(bytes, *format);
}

util::Result<DecodedImage> resize_area_average(const DecodedImage& image, std::uint32_t width,
                                               std::uint32_t height) {
    // Source pixels per target pixel. Both target sides must be above zero, as they are divisors.
    double hshrink = static_cast<double>(image.width()) / width;
    double vshrink = static_cast<double>(image.height()) / height;
    Ref<VipsImage> resized;
    int status = 0;
    // One method is chosen for both axes. 4000 × 3000 to 1000 × 1000 gives 4.0 and 3.0 and is
    // box-averaged; 800 × 200 to 400 × 300 gives 2.0 and 0.67, so both axes go through the linear
    // resize.
    if (hshrink >= 1.0 && vshrink >= 1.0) {
        status = vips_shrink(image.get(), resized.out(), hshrink, vshrink, nullptr);
    } else {
        // vips_resize takes scales, the inverse of the shrink factors: 2.0 and 0.67 become 0.5 and
        // 1.5.
        status = vips_resize(image.get(), resized.out(), 1.0 / hshrink, "vscale", 1.0 / vshrink,
                             "kernel", VIPS_KERNEL_LINEAR, nullptr);
    }
    if (status != 0) return util::fail(library_error());
    return fit_exactly(resized, width, height);
}

util::Result<DecodedImage> resize_linear(const DecodedImage& image, std::uint32_t width,
                                         std::uint32_t height) {
    Ref<VipsImage> resized;
    // The axes scale independently, so proportions may change: 300 × 200 to 600 × 100 uses 2.0
    // across and 0.5 down.
    if (vips_resize(image.get(), resized.out(), static_cast<double>(width) / image.width(),
                    "vscale", static_cast<double>(height) / image.height(), "kernel",
                    VIPS_KERNEL_LINEAR, nullptr) != 0) {
        return util::fail(library_error());
    }
    return fit_exactly(resized, width, height);
}

util::Result<DecodedImage> resize_lanczos3(const DecodedImage& image, std::uint32_t width,
                                           std::uint32_t height) {
    Ref<VipsImage> resized;
    // Differs from resize_linear only in the kernel. The source must have non-zero sides, because
    // they are the divisors.
    if (vips_resize(image.get(), resized.out(), static_cast<double>(width) / image.width(),
                    "vscale", static_cast<double>(height) / image.height(), "kernel",
                    VIPS_KERNEL_LANCZOS3, nullptr) != 0) {
        return util::fail(library_error());
    }
    return fit_exactly(resized, width, height);
}

util::Result<DecodedImage> place_on_canvas(const DecodedImage& image, std::uint32_t canvas_width,
                                           std::uint32_t canvas_height, std::uint32_t left,
                                           std::uint32_t top, std::uint8_t red, std::uint8_t green,
                                           std::uint8_t blue) {
    init_image_io();
    // Must come first: the three background values below need an image with three 8-bit bands.
    auto prepared = opaque_srgb_8bit(image.get());
    if (!prepared) return std::move(prepared).take_error();
    VipsImage* current = prepared->get();
    double colour[] = {static_cast<double>(red), static_cast<double>(green),
                       static_cast<double>(blue)};
    VipsArrayDouble* background = vips_array_double_new(colour, 3);
    Ref<VipsImage> placed;
    const int failed =
        vips_embed(current, placed.out(), static_cast<int>(left), static_cast<int>(top),
                   static_cast<int>(canvas_width), static_cast<int>(canvas_height), "extend",
                   VIPS_EXTEND_BACKGROUND, "background", background, nullptr);
    // Released before the result is checked, so that success and failure both free it.
    vips_area_unref(VIPS_AREA(background));
    if (failed != 0) return util::fail(library_error());
    VipsImage* memory = vips_image_copy_memory(placed.get());
    if (memory == nullptr) return util::fail(library_error());
    return DecodedImage(memory);
}

util::Result<std::string> encode_jpeg(const DecodedImage& image, std::uint8_t quality) {
    init_image_io();
    auto prepared = opaque_srgb_8bit(image.get());
    if (!prepared) return std::move(prepared).take_error();
    VipsImage* current = prepared->get();
    void* buffer = nullptr;
    std::size_t length = 0;
    // This call pulls the pixels through the pending conversion, so errors from that step can
    // surface here too.
    if (vips_jpegsave_buffer(current, &buffer, &length, "Q", static_cast<int>(quality), "strip",
                             TRUE, nullptr) != 0) {
        return util::fail(library_error());
    }
    // The length is passed because JPEG data contains zero bytes. The buffer belongs to GLib and
    // is freed once copied.
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

}  // namespace platform
