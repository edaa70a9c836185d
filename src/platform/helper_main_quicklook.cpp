// tolvane-quicklook: the project's own stand-in for the Quick Look command-line tool.
//   tolvane-quicklook -t -s SIZE -o DIR FILE
// Writes one PNG, "<file name>.png", whose longer side is at most SIZE into DIR. Renderers, in
// order: LibRaw for RAW files, poppler for PDF (and PDF-compatible AI), librsvg for SVG, libtiff
// for TIFF, then the freedesktop thumbnailers installed on the machine. Exits 0 without writing
// when no renderer takes the file, 1 when a renderer fails, 2 on a usage error. It links no
// libvips and runs thumbnailers with an argument vector, never a shell.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <libraw/libraw.h>
#include <librsvg/rsvg.h>
#include <poppler.h>
#include <tiffio.h>

#include "util/media_extensions.h"

namespace {

// Parses the command line into one request, picks a renderer by extension and leading bytes, and
// turns the outcome into an exit status. The library renderers draw or decode into a cairo surface
// and finish in write_png, vector formats directly at the target size and pixel formats through
// write_scaled. The thumbnailer route instead lets a child process write the PNG and then checks
// that it exists. A RAW file that LibRaw declines goes on to the content tests; the first other
// renderer chosen gives the final result.
constexpr int EXIT_RENDERER_FAILED = 1;
constexpr int EXIT_USAGE = 2;
// Checked before pixel buffers are allocated for TIFF and RAW. 20000 x 10000 is exactly the limit
// and passes; at 4 bytes a pixel that is an 800 MB TIFF raster.
constexpr std::uint64_t MAX_DECODED_PIXELS = 200'000'000;

// A renderer either declines the file (nothing written), renders it, or fails with a reason.
struct Rendered {
    // The default makes an empty Rendered mean "declined". The reason is filled in for failures
    // alone.
    enum Kind { declined, rendered, failed } kind = declined;
    std::string reason;
};
Rendered declined() {
    return {};
}
Rendered rendered() {
    return {Rendered::rendered, {}};
}
Rendered failed(std::string reason) {
    return {Rendered::failed, std::move(reason)};
}

struct Request {
    int size = 0;
    std::filesystem::path output_folder;
    std::filesystem::path file;
    // Keeps the original extension, so a.tif and a.pdf give a.tif.png and a.pdf.png and do not
    // collide.
    std::filesystem::path output() const {
        return output_folder / (file.filename().string() + ".png");
    }
};

// Returns the extension without its dot, lowering ASCII letters alone so the locale has no
// influence: IMG.CR2 gives "cr2". A name without an extension gives an empty string.
std::string lower_extension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

std::string file_head(const std::filesystem::path& path, std::size_t length) {
    std::string head(length, '\0');
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return {};
    // Cut to what was really read, so a short file has no zero padding that the content tests
    // could see. A file that cannot be opened gives an empty head, which matches no signature.
    head.resize(std::fread(head.data(), 1, length, file));
    std::fclose(file);
    return head;
}

// The PNG goes to a new file only: an existing name in the folder is never overwritten.
Rendered write_png(cairo_surface_t* surface, const std::filesystem::path& path) {
    // O_EXCL makes the existence test and the creation one step, and a symbolic link at that name
    // also counts as existing.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return failed(path.string() + ": " + std::strerror(errno));
    // Cairo hands over the PNG in chunks. A write may take just part of one or be interrupted by a
    // signal, so the loop goes on until the chunk is gone; other errors stop the encoding.
    auto write_chunk = [](void* closure, const unsigned char* data, unsigned int length) {
        int out = *static_cast<int*>(closure);
        while (length > 0) {
            ssize_t wrote = ::write(out, data, length);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return CAIRO_STATUS_WRITE_ERROR;
            data += wrote;
            length -= static_cast<unsigned int>(wrote);
        }
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_status_t status = cairo_surface_write_to_png_stream(surface, write_chunk, &fd);
    ::close(fd);
    // The partial file is removed, which also frees the name for another attempt: render_raw may
    // call this a second time, and O_EXCL would refuse a leftover.
    if (status != CAIRO_STATUS_SUCCESS) {
        ::unlink(path.c_str());
        return failed(cairo_status_to_string(status));
    }
    return rendered();
}

// The longer side becomes `size`; `enlarge` false keeps small images as they are.
void fitted(double width, double height, int size, bool enlarge, int& out_width, int& out_height,
            double& scale) {
    // At least one side must be above zero. 6000 x 4000 at size 256 gives a scale of about 0.0427
    // and 256 x 171; 100 x 50 stays as it is unless enlarging is allowed.
    scale = static_cast<double>(size) / std::max(width, height);
    if (!enlarge) scale = std::min(scale, 1.0);
    // Very thin images would round to nothing: 10000 x 10 at size 256 gives a height of 0.256,
    // which becomes 1 instead of 0.
    out_width = std::max(1, static_cast<int>(std::lround(width * scale)));
    out_height = std::max(1, static_cast<int>(std::lround(height * scale)));
}

// Scales an ARGB32 surface into a new one fitting `size` and writes it.
Rendered write_scaled(cairo_surface_t* source, int size, const std::filesystem::path& output) {
    int width = cairo_image_surface_get_width(source);
    int height = cairo_image_surface_get_height(source);
    int out_width = 0, out_height = 0;
    double scale = 1;
    // Pixel images are not enlarged, unlike the PDF and SVG pages, which are drawn at the target
    // size without losing sharpness.
    fitted(width, height, size, false, out_width, out_height, scale);
    cairo_surface_t* target =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, out_width, out_height);
    cairo_t* cr = cairo_create(target);
    // Has to come before the source is set, because cairo fixes a source's placement by the
    // transformation in force at that moment.
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, source, 0, 0);
    // The filter belongs to the current source pattern, so it can be set only after
    // cairo_set_source_surface.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    Rendered result = write_png(target, output);
    cairo_surface_destroy(target);
    return result;
}

// Copies RGB(A) rows of 8-bit samples into a premultiplied ARGB32 surface.
cairo_surface_t* surface_from_rgb(const unsigned char* pixels, int width, int height, int channels,
                                  int stride) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // Cairo requires a flush before its pixels are touched directly and cairo_surface_mark_dirty
    // afterwards; otherwise it may work from stale contents.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int out_stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        // Input and output rows can have different padding, so each side steps by its own stride.
        // The wider type keeps the row offset from overflowing an int in large images.
        const unsigned char* in = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        auto* out =
            reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * out_stride);
        for (int x = 0; x < width; ++x, in += channels) {
            std::uint32_t a = channels == 4 ? in[3] : 255;
            // Cairo expects colour already multiplied by alpha: a sample of 200 at alpha 128 is
            // stored as 200 * 128 / 255 = 100. Without an alpha channel a is 255 and samples are
            // unchanged.
            std::uint32_t r = in[0] * a / 255, g = in[1] * a / 255, b = in[2] * a / 255;
            out[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

Rendered write_pixbuf(GdkPixbuf* pixbuf, int size, const std::filesystem::path& output) {
    // The copy loop reads one byte per sample, so other depths are refused here.
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) return failed("unsupported preview samples");
    cairo_surface_t* surface = surface_from_rgb(
        gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
        gdk_pixbuf_get_n_channels(pixbuf), gdk_pixbuf_get_rowstride(pixbuf));
    Rendered result = write_scaled(surface, size, output);
    cairo_surface_destroy(surface);
    return result;
}

Rendered render_pdf(const Request& request) {
    GError* error = nullptr;
    // Poppler opens a URI, and GLib builds one from absolute paths only.
    gchar* uri =
        g_filename_to_uri(std::filesystem::absolute(request.file).c_str(), nullptr, &error);
    if (uri == nullptr) {
        std::string reason = error->message;
        g_error_free(error);
        return failed(reason);
    }
    PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, &error);
    g_free(uri);
    if (document == nullptr) {
        std::string reason = error != nullptr ? error->message : "poppler could not open the file";
        g_clear_error(&error);
        return failed(reason);
    }
    // An empty document has no page 0 to ask for; it ends in the same failure as a page that
    // cannot be loaded.
    PopplerPage* page = poppler_document_get_n_pages(document) > 0
                            ? poppler_document_get_page(document, 0)
                            : nullptr;
    if (page == nullptr) {
        g_object_unref(document);
        return failed("the document has no pages");
    }
    double width = 0, height = 0;
    poppler_page_get_size(page, &width, &height);
    int out_width = 0, out_height = 0;
    double scale = 1;
    // The lower bound of 1 keeps a page of zero size from causing a division by zero. An A4 page
    // of about 595 x 842 points at size 1024 becomes 724 x 1024.
    fitted(std::max(width, 1.0), std::max(height, 1.0), request.size, true, out_width, out_height,
           scale);
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, out_width, out_height);
    cairo_t* cr = cairo_create(surface);
    // PDF pages do not paint their own paper, so without this fill the background would be
    // transparent.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    poppler_page_render(page, cr);
    cairo_destroy(cr);
    Rendered result = write_png(surface, request.output());
    cairo_surface_destroy(surface);
    g_object_unref(page);
    g_object_unref(document);
    return result;
}

Rendered render_svg(const Request& request) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(request.file.c_str(), &error);
    if (handle == nullptr) {
        std::string reason = error != nullptr ? error->message : "librsvg could not open the file";
        g_clear_error(&error);
        return failed(reason);
    }
    double width = 0, height = 0;
    // An SVG may give no size in pixels, for instance when its width is a percentage; it is then
    // drawn into a square of the requested size.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) || width <= 0 ||
        height <= 0) {
        width = height = request.size;
    }
    int out_width = 0, out_height = 0;
    double scale = 1;
    fitted(width, height, request.size, true, out_width, out_height, scale);
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, out_width, out_height);
    cairo_t* cr = cairo_create(surface);
    // Librsvg fits the drawing into this viewport by itself, so the context is not scaled here as
    // it is for a PDF page.
    RsvgRectangle viewport{0, 0, static_cast<double>(out_width), static_cast<double>(out_height)};
    gboolean drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    Rendered result;
    if (!drawn) {
        result = failed(error != nullptr ? error->message : "librsvg could not render the file");
        g_clear_error(&error);
    } else {
        result = write_png(surface, request.output());
    }
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return result;
}

Rendered render_tiff(const Request& request) {
    // TIFF files often carry private tags, and libtiff would print a warning for them to stderr,
    // where this tool reports failures.
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(request.file.c_str(), "r");
    if (tiff == nullptr) return failed("libtiff could not open the file");
    // The zeros matter: a missing tag leaves its variable untouched, and the test below then
    // rejects the file.
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // Multiplied in 64 bits, since 65536 x 65536 would wrap to 0 in 32 bits and pass the limit.
    if (width == 0 || height == 0 || std::uint64_t{width} * height > MAX_DECODED_PIXELS) {
        TIFFClose(tiff);
        return failed(width == 0 || height == 0 ? "the image has no pixels" : "image is too large");
    }
    std::vector<std::uint32_t> raster(std::size_t{width} * height);
    // Asks for the top row first, as cairo stores it; libtiff's plain call puts the bottom row
    // first. The final 0 lets it read on past errors in the data, so a damaged file may still give
    // a picture.
    int ok = TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(tiff);
    if (!ok) return failed("libtiff could not read the image");
    // ABGR words (libtiff's packing) to premultiplied ARGB.
    std::vector<unsigned char> rgba(raster.size() * 4);
    for (std::size_t i = 0; i < raster.size(); ++i) {
        // The macros pick samples by shifting, so the bytes come out as R, G, B, A on machines of
        // either byte order.
        rgba[i * 4] = static_cast<unsigned char>(TIFFGetR(raster[i]));
        rgba[i * 4 + 1] = static_cast<unsigned char>(TIFFGetG(raster[i]));
        rgba[i * 4 + 2] = static_cast<unsigned char>(TIFFGetB(raster[i]));
        rgba[i * 4 + 3] = static_cast<unsigned char>(TIFFGetA(raster[i]));
    }
    // The pixel limit keeps the casts in range: even a single row of 200,000,000 pixels has a
    // stride of 800,000,000, which fits an int.
    cairo_surface_t* surface =
        surface_from_rgb(rgba.data(), static_cast<int>(width), static_cast<int>(height), 4,
                         static_cast<int>(width) * 4);
    Rendered result = write_scaled(surface, request.size, request.output());
    cairo_surface_destroy(surface);
    return result;
}

// LibRaw hands over either a complete JPEG file in memory or plain samples, so the first case
// needs a decoder and the second just a copy. The image stays the caller's to free.
Rendered write_raw_image(const libraw_processed_image_t* image, int size,
                         const std::filesystem::path& output) {
    if (image->type == LIBRAW_IMAGE_JPEG) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("jpeg", nullptr);
        if (loader == nullptr) return failed("no JPEG loader");
        GError* error = nullptr;
        bool ok = gdk_pixbuf_loader_write(loader, image->data, image->data_size, &error) &&
                  gdk_pixbuf_loader_close(loader, &error);
        Rendered result;
        // Borrowed from the loader, which is therefore released only after the pixbuf has been
        // written.
        GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
        if (pixbuf == nullptr) {
            result =
                failed(error != nullptr ? error->message : "the embedded preview does not decode");
            g_clear_error(&error);
            if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
        } else {
            result = write_pixbuf(pixbuf, size, output);
        }
        g_object_unref(loader);
        return result;
    }
    if (image->bits != 8 || (image->colors != 3 && image->colors != 1)) {
        return failed("unsupported RAW image layout");
    }
    std::vector<unsigned char> rgb(std::size_t{image->width} * image->height * 3);
    for (std::size_t i = 0; i < std::size_t{image->width} * image->height; ++i) {
        for (int c = 0; c < 3; ++c) {
            // A grey image repeats its single sample in all three channels: pixel 5 reads data[5]
            // three times, while a colour image reads data[15] to data[17].
            rgb[i * 3 + static_cast<std::size_t>(c)] =
                image->data[i * image->colors +
                            (image->colors == 3 ? static_cast<std::size_t>(c) : 0)];
        }
    }
    cairo_surface_t* surface =
        surface_from_rgb(rgb.data(), image->width, image->height, 3, image->width * 3);
    Rendered result = write_scaled(surface, size, output);
    cairo_surface_destroy(surface);
    return result;
}

Rendered render_raw(const Request& request) {
    libraw_data_t* raw = libraw_init(0);
    if (raw == nullptr) return failed("LibRaw could not start");
    int status = libraw_open_file(raw, request.file.c_str());
    // Declining, unlike failing, lets render go on to the content tests and the installed
    // thumbnailers.
    if (status == LIBRAW_FILE_UNSUPPORTED) {
        libraw_close(raw);
        return declined();
    }
    if (status != LIBRAW_SUCCESS) {
        std::string reason = libraw_strerror(status);
        libraw_close(raw);
        return failed(reason);
    }
    // Opening the file has read the dimensions but not the pixels, so an oversized image is
    // refused before the costly unpacking.
    if (std::uint64_t{raw->sizes.raw_width} * raw->sizes.raw_height > MAX_DECODED_PIXELS) {
        libraw_close(raw);
        return failed("image is too large");
    }
    // Stands as the answer when no later step gets as far as producing an image.
    Rendered result = failed("LibRaw could not render the file");
    int error = 0;
    // The camera's own preview first; a developed half-size image when there is none.
    if (libraw_unpack_thumb(raw) == LIBRAW_SUCCESS) {
        if (libraw_processed_image_t* thumb = libraw_dcraw_make_mem_thumb(raw, &error)) {
            result = write_raw_image(thumb, request.size, request.output());
            libraw_dcraw_clear_mem(thumb);
        }
    }
    // Also taken when a preview exists but could not be decoded or written. A second failure
    // replaces the first one's reason.
    if (result.kind != Rendered::rendered) {
        // Halves each side, so a quarter of the pixels are produced. It must be set before
        // libraw_dcraw_process, which reads it.
        raw->params.half_size = 1;
        if (libraw_unpack(raw) == LIBRAW_SUCCESS && libraw_dcraw_process(raw) == LIBRAW_SUCCESS) {
            if (libraw_processed_image_t* image = libraw_dcraw_make_mem_image(raw, &error)) {
                result = write_raw_image(image, request.size, request.output());
                libraw_dcraw_clear_mem(image);
            }
        }
    }
    libraw_close(raw);
    return result;
}

// --- freedesktop thumbnailers -------------------------------------------------------------

struct Thumbnailer {
    // Kept to name the culprit in failure messages.
    std::filesystem::path file;
    std::vector<std::string> exec;
};

// Splits an Exec value by the desktop-entry rules: blanks separate arguments, double quotes
// group, and inside quotes a backslash escapes ", `, $ and \.
std::optional<std::vector<std::string>> split_exec(std::string_view value) {
    std::vector<std::string> arguments;
    std::string current;
    // Tracked apart from the text, so a quoted empty string still counts as an argument. For
    // example, "/opt/my app/thumb" "" %i gives three arguments, the second one empty.
    bool in_argument = false, quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < value.size() &&
                       std::string_view("\"`$\\").find(value[i + 1]) != std::string_view::npos) {
                current += value[++i];
            } else {
                current += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (in_argument) arguments.push_back(std::move(current));
            // A moved-from string has no guaranteed contents, so it is emptied before the next
            // argument is collected.
            current.clear();
            in_argument = false;
        } else if (c == '"') {
            quoted = in_argument = true;
        } else {
            current += c;
            in_argument = true;
        }
    }
    // An unclosed quote makes the whole value invalid; thumbnailers_for then skips that entry.
    if (quoted) return std::nullopt;
    if (in_argument) arguments.push_back(std::move(current));
    return arguments;
}

bool program_exists(const std::string& program) {
    // A name with a slash is tested as a path, and PATH is searched only for bare names.
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    gchar* found = g_find_program_in_path(program.c_str());
    bool exists = found != nullptr;
    g_free(found);
    return exists;
}

std::vector<std::filesystem::path> thumbnailer_folders() {
    std::vector<std::filesystem::path> folders;
    const char* home = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored in favour of the folder under HOME. The user's folder
    // comes first so that its entries win over the system's.
    if (home != nullptr && home[0] == '/') {
        folders.emplace_back(home);
    } else if (const char* user = std::getenv("HOME")) {
        folders.push_back(std::filesystem::path(user) / ".local/share");
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // The last piece has no colon after it, so the end of the string closes it. "/a:/b" has length
    // 5: the pieces end at 2 and 5, then start becomes 6 and the loop stops.
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string folder = list.substr(start, end - start);
        if (!folder.empty() && folder[0] == '/') folders.emplace_back(folder);
        start = end + 1;
    }
    for (auto& folder : folders) folder /= "thumbnailers";
    return folders;
}

// Thumbnailers for `mime_type`, in folder order and by file name within a folder; a file name
// met again in a later folder is shadowed by the earlier one.
std::vector<Thumbnailer> thumbnailers_for(const std::string& mime_type) {
    std::vector<Thumbnailer> found;
    std::vector<std::string> seen;
    for (const auto& folder : thumbnailer_folders()) {
        std::error_code error;
        std::vector<std::filesystem::path> files;
        // A folder that is missing or unreadable sets the error and simply contributes nothing.
        for (auto it = std::filesystem::directory_iterator(folder, error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            if (it->path().extension() == ".thumbnailer") files.push_back(it->path());
        }
        // Directory order is unspecified; sorting makes the choice of thumbnailer repeatable.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::string name = file.filename().string();
            if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
            // Recorded before the file is read, so an entry that is broken or handles other types
            // still hides its namesakes in later folders.
            seen.push_back(name);
            GKeyFile* keys = g_key_file_new();
            if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
                const char* group = "Thumbnailer Entry";
                gchar* try_exec = g_key_file_get_string(keys, group, "TryExec", nullptr);
                gchar* exec = g_key_file_get_string(keys, group, "Exec", nullptr);
                gchar** types =
                    g_key_file_get_string_list(keys, group, "MimeType", nullptr, nullptr);
                bool wanted = false;
                for (gchar** t = types; t != nullptr && *t != nullptr; ++t) {
                    if (mime_type == *t) wanted = true;
                }
                // TryExec is optional, and an entry without it is taken as runnable.
                bool runnable = try_exec == nullptr || program_exists(try_exec);
                if (wanted && runnable && exec != nullptr) {
                    if (auto arguments = split_exec(exec); arguments && !arguments->empty()) {
                        found.push_back({file, std::move(*arguments)});
                    }
                }
                g_free(try_exec);
                g_free(exec);
                g_strfreev(types);
            }
            g_key_file_free(keys);
        }
    }
    return found;
}

Rendered render_with_thumbnailers(const Request& request) {
    // The guess draws on the content as well as the name, so a file with a misleading extension
    // can still be recognised.
    std::string head = file_head(request.file, 4096);
    gboolean uncertain = FALSE;
    gchar* content_type =
        g_content_type_guess(request.file.c_str(), reinterpret_cast<const guchar*>(head.data()),
                             head.size(), &uncertain);
    gchar* mime = g_content_type_get_mime_type(content_type);
    std::string mime_type = mime != nullptr ? mime : "";
    g_free(mime);
    g_free(content_type);
    std::vector<Thumbnailer> thumbnailers = thumbnailers_for(mime_type);
    if (thumbnailers.empty()) return declined();

    GFile* file = g_file_new_for_path(request.file.c_str());
    gchar* uri = g_file_get_uri(file);
    g_object_unref(file);
    std::string file_uri = uri;
    g_free(uri);
    Rendered last = failed("no thumbnailer produced an image");
    for (const Thumbnailer& thumbnailer : thumbnailers) {
        // Field codes count only as whole arguments.
        std::vector<std::string> arguments;
        // An argument such as --size=%s is passed on unchanged.
        for (const std::string& argument : thumbnailer.exec) {
            if (argument == "%i") {
                arguments.push_back(request.file.string());
            } else if (argument == "%u") {
                arguments.push_back(file_uri);
            } else if (argument == "%o") {
                arguments.push_back(request.output().string());
            } else if (argument == "%s") {
                arguments.push_back(std::to_string(request.size));
            } else if (argument == "%%") {
                arguments.push_back("%");
            } else {
                arguments.push_back(argument);
            }
        }
        std::vector<char*> argv;
        // These pointers lead into the strings of arguments, which must not be changed or resized
        // until the child has been started.
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        gint wait_status = 0;
        GError* error = nullptr;
        // Waits for the child to finish. Its standard error is left connected to this tool's, so
        // its own messages stay visible.
        gboolean started = g_spawn_sync(
            nullptr, argv.data(), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL |
                                     G_SPAWN_STDOUT_TO_DEV_NULL),
            nullptr, nullptr, nullptr, nullptr, &wait_status, &error);
        if (!started) {
            last = failed(thumbnailer.file.string() + ": " + error->message);
            g_clear_error(&error);
            continue;
        }
        struct stat info {};
        // Starting the program is not enough: it must exit with 0 and leave a regular file at the
        // output path. lstat does not follow a symbolic link, so a link there is not accepted.
        if (g_spawn_check_wait_status(wait_status, nullptr) &&
            ::lstat(request.output().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            return rendered();
        }
        ::unlink(request.output().c_str());
        // The next thumbnailer gets its turn, and the reason from the last one tried is the one
        // reported.
        last = failed(thumbnailer.file.string() + " did not write a thumbnail");
    }
    return last;
}

Rendered render(const Request& request) {
    std::string extension = lower_extension(request.file);
    std::string head = file_head(request.file, 512);
    bool raw =
        std::find(std::begin(util::RAW_PHOTO_EXTENSIONS), std::end(util::RAW_PHOTO_EXTENSIONS),
                  extension) != std::end(util::RAW_PHOTO_EXTENSIONS);
    // Comes before the signature tests because many camera formats are built on TIFF and would
    // otherwise be taken by render_tiff.
    if (raw) {
        Rendered result = render_raw(request);
        if (result.kind != Rendered::declined) return result;
    }
    if (head.starts_with("%PDF")) return render_pdf(request);
    // Looks in the first 512 bytes for the tag. The extension covers files whose tag comes later
    // and compressed .svgz files, where it cannot be seen.
    bool svg_content = head.find("<svg") != std::string::npos;
    if (extension == "svg" || extension == "svgz" || svg_content) return render_svg(request);
    // The explicit length of 4 is needed because the signatures contain a zero byte. Without it
    // "MM\0*" would end after "MM" and match any file starting with those letters.
    if (head.starts_with(std::string_view("II*\0", 4)) ||
        head.starts_with(std::string_view("MM\0*", 4))) {
        return render_tiff(request);
    }
    return render_with_thumbnailers(request);
}

int usage(const char* reason) {
    std::fprintf(stderr, "tolvane-quicklook: %s\nusage: tolvane-quicklook -t -s SIZE -o DIR FILE\n",
                 reason);
    return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
    Request request;
    bool thumbnail = false;
    std::vector<std::string> files;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        // After "--" everything is a file name, even with a leading dash. Before it, a lone "-" is
        // treated as an unknown option.
        if (options_done || argument.empty() || argument[0] != '-') {
            files.emplace_back(argument);
        } else if (argument == "--") {
            options_done = true;
        } else if (argument == "-t") {
            thumbnail = true;
        } else if ((argument == "-s" || argument == "-o") && i + 1 < argc) {
            std::string value = argv[++i];
            if (argument == "-o") {
                request.output_folder = value;
                continue;
            }
            char* end = nullptr;
            long size = std::strtol(value.c_str(), &end, 10);
            // Rejects an empty value, trailing text such as "12x", and numbers out of range. A
            // number too large for long is clamped by strtol and so fails the upper limit too.
            if (end == value.c_str() || *end != '\0' || size < 1 || size > 16384) {
                return usage("SIZE must be a whole number from 1 to 16384");
            }
            request.size = static_cast<int>(size);
        } else {
            return usage("unknown option");
        }
    }
    // A size of 0 can only mean that -s was not given, since the parser accepts nothing below 1.
    if (!thumbnail || request.size == 0 || request.output_folder.empty() || files.size() != 1) {
        return usage("missing arguments");
    }
    std::error_code error;
    // An absolute path always starts with a slash, so a file called -x cannot be mistaken for an
    // option when it is handed to a thumbnailer.
    request.file = std::filesystem::absolute(files.front(), error);
    struct stat info {};
    if (::stat(request.output_folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return usage("DIR must be an existing folder");
    }
    // A missing file, a folder or a device is treated like a file no renderer takes: status 0 and
    // no output.
    if (::stat(request.file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    Rendered result = render(request);
    if (result.kind == Rendered::failed) {
        std::fprintf(stderr, "tolvane-quicklook: %s: %s\n", request.file.c_str(),
                     result.reason.c_str());
        return EXIT_RENDERER_FAILED;
    }
    // Reached for a rendered and a declined file alike, so the caller has to look for the PNG to
    // tell them apart.
    return 0;
}

#if defined(__SANITIZE_ADDRESS__)
// The renderer libraries keep one-time allocations; a leak report must not become the exit status
// that tells the caller whether rendering worked.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
#endif
