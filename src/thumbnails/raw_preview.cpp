// Directory walk: a stack of offsets and a visited set, so loops end and a directory's next
// directory is visited before its sub-directories. Malformed structures never fail, they simply
// yield no candidates. Only opening, positioning and reading the file are failures.
#include "thumbnails/raw_preview.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>

#include "util/os_error.h"

namespace thumbnails {
namespace {

// One directory entry in decoded form. value_field is a position in the head, not a value: the
// four bytes there hold either the values themselves or the offset of where they are, and
// values_start tells which.
struct TiffEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::size_t value_field = 0;
};

// Assembles `size` bytes into a number, the callers passing 2 or 4. Nothing is checked here, so
// the caller must first prove that at + size lies within the bytes. The bytes 01 02 give 513 in
// little order and 258 in big order.
std::uint32_t read_number(std::string_view bytes, std::size_t at, std::size_t size,
                          TiffByteOrder order) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Without the unsigned cast, a byte of 0x80 or more would be sign-extended where char is
        // signed and would set all the higher bits.
        std::uint32_t byte = static_cast<unsigned char>(bytes[at + i]);
        if (order == TiffByteOrder::little) {
            value |= byte << (8 * i);
        } else {
            value = (value << 8) | byte;
        }
    }
    return value;
}

// Zero stands for a type this reader does not handle; values_start turns it into "no value", so
// other entry types are ignored rather than misread.
std::size_t value_size(std::uint16_t type) {
    if (type == TIFF_TYPE_SHORT) return 2;
    if (type == TIFF_TYPE_LONG) return 4;
    return 0;
}

// Where the entry's values start, when they all lie within the bytes.
std::optional<std::size_t> values_start(std::string_view bytes, TiffByteOrder order,
                                        std::uint16_t type, std::uint32_t count,
                                        std::size_t value_field) {
    std::size_t size = value_size(type);
    if (size == 0) return std::nullopt;
    // The product needs 64 bits: 0x40000000 LONG values make 2^32 bytes, which would wrap to 0 in
    // 32 bits and pass the range test below.
    std::uint64_t total = std::uint64_t{size} * count;
    std::uint64_t start = value_field;
    // Values of up to four bytes sit in the field itself, so one LONG or two SHORTs are read in
    // place. Three SHORTs take 6 bytes, and the field then holds their offset from the start of
    // the head.
    if (total > 4) {
        if (value_field + 4 > bytes.size()) return std::nullopt;
        start = read_number(bytes, value_field, 4, order);
    }
    // A count of 0 passes this test with nothing to read behind the position, so a caller has to
    // check the count before reading.
    if (start + total > bytes.size()) return std::nullopt;
    return static_cast<std::size_t>(start);
}

// The directories in the order the walk visits them.
std::vector<std::vector<TiffEntry>> walk_directories(std::string_view head, TiffByteOrder& order) {
    // `order` is written only once the first bytes are accepted; otherwise the list is empty and
    // the caller's default is never put to use. Bytes 2 and 3 are not compared with anything, so
    // RAW formats with a number other than TIFF's 42 there are walked too.
    std::vector<std::vector<TiffEntry>> directories;
    std::size_t n = head.size();
    if (n < 8 || head[0] != head[1] || (head[0] != 'I' && head[0] != 'M')) return directories;
    order = head[0] == 'I' ? TiffByteOrder::little : TiffByteOrder::big;
    // The header's offset goes on the stack unchecked; the tests at the top of the loop cover it
    // together with the later ones. Offsets are kept in 64 bits so that adding to a value near
    // 2^32 cannot wrap.
    std::vector<std::uint64_t> stack = {read_number(head, 4, 4, order)};
    std::set<std::uint64_t> visited;
    while (!stack.empty()) {
        std::uint64_t offset = stack.back();
        stack.pop_back();
        // Two entries may name the same directory, or a chain may lead back to itself. Taking each
        // offset once ends such loops and keeps its previews from being listed twice.
        if (!visited.insert(offset).second) continue;
        if (offset + 2 > n) continue;
        std::uint64_t count = read_number(head, static_cast<std::size_t>(offset), 2, order);
        // A directory is taken whole or not at all: 2 bytes of count, 12 for each entry and 4 for
        // the next offset. Ten entries at offset 8 need 8 + 2 + 120 + 4 = 134 bytes, so a
        // directory cut off by the end of the head is dropped.
        if (offset + 2 + 12 * count + 4 > n) continue;
        std::vector<TiffEntry> entries;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::size_t at = static_cast<std::size_t>(offset + 2 + 12 * i);
            TiffEntry entry{static_cast<std::uint16_t>(read_number(head, at, 2, order)),
                            static_cast<std::uint16_t>(read_number(head, at + 2, 2, order)),
                            read_number(head, at + 4, 4, order), at + 8};
            entries.push_back(entry);
            // Entries with these two tags hold offsets of sub-directories. They are also kept in
            // the list like the others.
            if (entry.tag != 0x014A && entry.tag != 0x8769) continue;
            auto start = values_start(head, order, entry.type, entry.count, entry.value_field);
            if (!start) continue;
            std::size_t size = value_size(entry.type);
            for (std::uint32_t k = 0; k < entry.count; ++k) {
                std::size_t position = *start + size * k;
                if (position + size > n) break;
                std::uint64_t child = read_number(head, position, size, order);
                // Children are pushed in file order and popped in reverse. With children A and B
                // and a next directory N, the walk takes N and all it leads to, then B, then A.
                if (child < n) stack.push_back(child);
            }
        }
        std::uint64_t next =
            read_number(head, static_cast<std::size_t>(offset + 2 + 12 * count), 4, order);
        // Zero ends the chain. This push must stay after the entry loop, because the last offset
        // pushed is the first one visited.
        if (next != 0 && next < n) stack.push_back(next);
        directories.push_back(std::move(entries));
    }
    return directories;
}

double seconds_between(std::chrono::steady_clock::time_point from,
                       std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string one_decimal(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

// Owns one descriptor for the length of a scope. Copying is deleted because two owners would close
// the same descriptor twice. The constructor cannot report a failure, so callers test is_open
// before they seek or read.
class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool is_open() const { return fd_ >= 0; }

    // Positioning beyond the end of a regular file succeeds, so a preview offset that is too large
    // shows up only in the read that follows.
    util::Status seek(std::uint64_t offset) {
        if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
            return util::fail(util::os_error_text(errno));
        }
        return {};
    }
    // Up to `length` bytes; stops early only at the end of the file.
    util::Result<std::string> read_up_to(std::size_t length) {
        // The whole length is allocated before the first read and trimmed afterwards, so callers
        // must bound the length themselves.
        std::string bytes(length, '\0');
        std::size_t filled = 0;
        while (filled < length) {
            // One read may deliver less than asked without being at the end, so the loop continues
            // from what is already filled; only a result of 0 means the end.
            ssize_t got = ::read(fd_, bytes.data() + filled, length - filled);
            if (got < 0) {
                if (errno == EINTR) continue;
                return util::fail(util::os_error_text(errno));
            }
            if (got == 0) break;
            filled += static_cast<std::size_t>(got);
        }
        bytes.resize(filled);
        return bytes;
    }
    util::Result<std::string> read_exactly(std::size_t length) {
        // For data whose length the directories state: a file that ends early is an error here,
        // where read_up_to would return the shorter text.
        auto bytes = read_up_to(length);
        if (bytes && bytes->size() < length)
            return util::fail(std::string("failed to fill whole buffer"));
        return bytes;
    }

  private:
    int fd_;
};

// One FF D8 … FF D9 stream per attempt, the next search starting two bytes after the last start.
template <class OnDecoded>
void scan_jpeg_streams(std::string_view bytes, OnDecoded on_decoded) {
    // on_decoded gets each image that decodes and answers true to stop the scan. That answer is
    // the whole difference between taking the first image and comparing them all.
    std::size_t length = bytes.size();
    if (length < 5) return;
    auto find_pair = [bytes, length](std::size_t from, char second) -> std::optional<std::size_t> {
        for (std::size_t i = from; i + 1 < length; ++i) {
            if (bytes[i] == '\xFF' && bytes[i + 1] == second) return i;
        }
        return std::nullopt;
    };
    std::size_t p = 0;
    for (int attempt = 1;; ++attempt) {
        auto start = find_pair(p, '\xD8');
        if (!start) return;
        std::size_t i = *start;
        if (length - (i + 2) < 2) return;
        auto end = find_pair(i + 2, '\xD9');
        // If no end marker follows this start, none follows a later one either, so the scan can
        // stop instead of trying further starts.
        if (!end) return;
        auto image = platform::decode_image_bytes(bytes.substr(i, *end + 2 - i));
        if (image && on_decoded(std::move(*image))) return;
        // An attempt is counted whether or not its bytes decoded, which bounds the work on data
        // full of chance marker pairs.
        if (i + 6 >= length || attempt >= RAW_JPEG_SCAN_ATTEMPTS) return;
        // Only the start marker is skipped, so a start inside the range just tried gets its own
        // attempt. With starts at 0 and 200 and the first end marker at 900, the attempts cover
        // bytes 0 to 901 and 200 to 901.
        p = i + 2;
    }
}

}  // namespace

std::optional<std::uint64_t> first_tiff_entry_value(std::string_view bytes, TiffByteOrder order,
                                                    std::uint16_t type, std::uint32_t count,
                                                    std::size_t value_field) {
    auto start = values_start(bytes, order, type, count, value_field);
    if (!start || count == 0) return std::nullopt;
    // The read uses the type's own size, since a SHORT fills only the first half of the field: 00
    // 06 00 00 in big order is 6, while four bytes would give 393216.
    return read_number(bytes, *start, value_size(type), order);
}

std::vector<EmbeddedPreviewCandidate> tiff_preview_candidates(std::string_view head) {
    TiffByteOrder order = TiffByteOrder::little;
    std::vector<EmbeddedPreviewCandidate> candidates;
    for (const auto& entries : walk_directories(head, order)) {
        // The outer optional tells whether the tag was seen, the inner one whether its value could
        // be read. A repeated tag in one directory replaces the earlier result, even with an
        // unreadable one.
        std::optional<std::optional<std::uint64_t>> strip_offset, strip_length, jpeg_offset,
            jpeg_length;
        for (const TiffEntry& entry : entries) {
            auto value = [&] {
                return first_tiff_entry_value(head, order, entry.type, entry.count,
                                              entry.value_field);
            };
            if (entry.tag == 0x0111) strip_offset = value();
            if (entry.tag == 0x0117) strip_length = value();
            if (entry.tag == 0x0201) jpeg_offset = value();
            if (entry.tag == 0x0202) jpeg_length = value();
        }
        // A pair counts only when both of its entries gave a value.
        auto add = [&candidates](const auto& offset, const auto& length) {
            if (offset && *offset && length && *length) {
                candidates.push_back({**offset, **length, 0, 0});
            }
        };
        // One directory can give two candidates, and this pair comes first. That order matters
        // later, because the stable sort keeps it between equals.
        add(jpeg_offset, jpeg_length);
        add(strip_offset, strip_length);
    }
    // The upper limit also bounds the memory used when a preview is read whole. Offsets are not
    // tested here, so a candidate may still point beyond the end of the file.
    std::erase_if(candidates, [](const EmbeddedPreviewCandidate& c) {
        return c.length < 1 || c.length > RAW_PREVIEW_MAX_LENGTH;
    });
    return candidates;
}

std::optional<std::uint16_t> tiff_orientation(std::string_view head) {
    TiffByteOrder order = TiffByteOrder::little;
    for (const auto& entries : walk_directories(head, order)) {
        for (const TiffEntry& entry : entries) {
            if (entry.tag != 0x0112) continue;
            auto value =
                first_tiff_entry_value(head, order, entry.type, entry.count, entry.value_field);
            if (!value) return std::nullopt;
            // A value such as 0 or 9 is passed over and the search goes on, whereas an unreadable
            // value has already ended it above.
            if (*value >= 1 && *value <= 8) return static_cast<std::uint16_t>(*value);
        }
    }
    return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_frame_size(std::string_view header) {
    std::size_t length = header.size();
    auto byte = [header](std::size_t at) { return static_cast<unsigned char>(header[at]); };
    if (length < 6 || byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
    std::size_t i = 2;
    // Each round needs four bytes, enough for a marker and its two-byte length; the checks further
    // down cover any fill bytes in between.
    while (i + 4 <= length) {
        if (byte(i) != 0xFF) {
            ++i;
            continue;
        }
        while (i < length && byte(i) == 0xFF) ++i;
        if (i >= length) return std::nullopt;
        // A marker may be preceded by several FF bytes, so m is the position of the first byte
        // after that run, which is the marker code.
        std::size_t m = i;
        unsigned char marker = byte(m);
        // These markers carry no length field. Reading one would take unrelated bytes as a length
        // and jump to a wrong place.
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            i = m + 1;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
        if (m + 3 > length) return std::nullopt;
        // The length counts its own two bytes but not the marker. For FF D8 FF E0 00 10, m is 3
        // and the length 16, so the next marker is expected at 3 + 1 + 16 = 20. A length below 2
        // could not even cover itself.
        std::size_t segment = (std::size_t{byte(m + 1)} << 8) | byte(m + 2);
        if (segment < 2 || m + 1 + segment > length) return std::nullopt;
        // C4, C8 and CC lie in the same range but do not start a frame, so their contents must not
        // be read as a size.
        bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Seven bytes cover the length, one byte of precision, the height and the width. With
            // the range test above, this keeps the reads up to m + 7 inside the header. Height is
            // stored before width, the reverse of the returned pair.
            if (segment < 7) return std::nullopt;
            std::uint32_t height = (std::uint32_t{byte(m + 4)} << 8) | byte(m + 5);
            std::uint32_t width = (std::uint32_t{byte(m + 6)} << 8) | byte(m + 7);
            return std::pair{width, height};
        }
        i = m + 1 + segment;
    }
    return std::nullopt;
}

void order_preview_candidates(std::vector<EmbeddedPreviewCandidate>& candidates,
                              std::uint32_t dimension) {
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [dimension](const EmbeddedPreviewCandidate& a, const EmbeddedPreviewCandidate& b) {
            bool a_fills = std::max(a.width, a.height) >= dimension;
            bool b_fills = std::max(b.width, b.height) >= dimension;
            if (a_fills != b_fills) return a_fills;
            std::uint64_t a_area = std::uint64_t{a.width} * a.height;
            std::uint64_t b_area = std::uint64_t{b.width} * b.height;
            // The area order turns round between the two groups. For a dimension of 512, the
            // previews 160x120, 6000x4000 and 640x480 come out as 640x480, 6000x4000, 160x120.
            if (a_area != b_area) return a_fills ? a_area < b_area : a_area > b_area;
            return a.length < b.length;
        });
}

// Works in two passes over the candidates: the first reads only headers to learn the sizes, the
// second reads whole previews in order of preference and returns at the first good one. Usually
// just one preview is therefore read in full.
util::Result<std::optional<EncodedThumbnail>> embedded_raw_thumbnail_from_tiff_metadata(
    const std::filesystem::path& path, std::uint32_t dimension) {
    using Clock = std::chrono::steady_clock;
    auto started = Clock::now();
    ReadOnlyFile file(path);
    if (!file.is_open())
        return util::fail("Could not open RAW preview: " + util::os_error_text(errno));
    auto head = file.read_up_to(RAW_METADATA_BYTES);
    if (!head) return util::fail("Could not read RAW metadata: " + head.error());
    auto header_done = Clock::now();

    std::vector<EmbeddedPreviewCandidate> candidates = tiff_preview_candidates(*head);
    std::size_t candidate_count = candidates.size();
    // The orientation comes from the RAW file's own directories and travels beside the preview,
    // whose bytes are not changed to include it.
    std::optional<std::uint16_t> orientation = tiff_orientation(*head);
    auto parse_done = Clock::now();
    if (candidates.empty()) return std::optional<EncodedThumbnail>();

    std::vector<EmbeddedPreviewCandidate> kept;
    for (EmbeddedPreviewCandidate candidate : candidates) {
        if (auto moved = file.seek(candidate.offset); !moved) {
            return util::fail("Could not seek to RAW embedded preview header: " + moved.error());
        }
        std::size_t header_length = static_cast<std::size_t>(
            std::min<std::uint64_t>(candidate.length, RAW_PREVIEW_HEADER_BYTES));
        // A candidate that runs past the end of the file ends the whole call with an error; it is
        // not skipped like one without a frame header.
        auto header = file.read_exactly(header_length);
        if (!header)
            return util::fail("Could not read RAW embedded preview header: " + header.error());
        // Strips that hold plain pixel data rather than a JPEG normally drop out here, as they
        // have no frame header.
        if (auto size = jpeg_frame_size(*header)) {
            candidate.width = size->first;
            candidate.height = size->second;
            kept.push_back(candidate);
        }
    }
    if (kept.empty()) return std::optional<EncodedThumbnail>();
    order_preview_candidates(kept, dimension);

    for (const EmbeddedPreviewCandidate& candidate : kept) {
        auto read_started = Clock::now();
        if (auto moved = file.seek(candidate.offset); !moved) {
            return util::fail("Could not seek to RAW embedded preview: " + moved.error());
        }
        auto bytes = file.read_exactly(static_cast<std::size_t>(candidate.length));
        if (!bytes) return util::fail("Could not read RAW embedded preview: " + bytes.error());
        // The headers of the kept candidates already began with these bytes, so this can skip one
        // only when the file changed between the two reads.
        if (!bytes->starts_with("\xFF\xD8")) continue;
        auto finished = Clock::now();
        // The cast cuts to whole seconds, so 1.9 seconds counts as 1 and is not logged.
        if (std::chrono::duration_cast<std::chrono::seconds>(finished - started).count() >= 2) {
            std::fprintf(stderr,
                         "slow RAW metadata passthrough for %s took %ss (candidates=%zu "
                         "chosen=%llu bytes %ux%u header=%ss parse=%ss read=%ss)\n",
                         path.c_str(), one_decimal(seconds_between(started, finished)).c_str(),
                         candidate_count, static_cast<unsigned long long>(candidate.length),
                         candidate.width, candidate.height,
                         one_decimal(seconds_between(started, header_done)).c_str(),
                         one_decimal(seconds_between(header_done, parse_done)).c_str(),
                         one_decimal(seconds_between(read_started, finished)).c_str());
        }
        return std::optional<EncodedThumbnail>(
            EncodedThumbnail{std::string(JPEG_CONTENT_TYPE), std::move(*bytes), orientation});
    }
    return std::optional<EncodedThumbnail>();
}

bool first_tiff_directory_is_reduced(std::string_view head) {
    TiffByteOrder order = TiffByteOrder::little;
    auto directories = walk_directories(head, order);
    if (directories.empty()) return false;
    constexpr std::uint16_t NEW_SUBFILE_TYPE = 0x00FE;
    // The front entry is the directory the header points to: if that one cannot be read, nothing
    // else gets on the stack and the list is empty.
    for (const TiffEntry& entry : directories.front()) {
        if (entry.tag != NEW_SUBFILE_TYPE) continue;
        auto value =
            first_tiff_entry_value(head, order, entry.type, entry.count, entry.value_field);
        // The first entry with this tag decides. Values 1 and 3 have bit 0 set and give true; 0, 2
        // and an unreadable value give false.
        return value && (*value & 1) != 0;
    }
    return false;
}

bool file_first_tiff_directory_is_reduced(const std::filesystem::path& path) {
    ReadOnlyFile file(path);
    if (!file.is_open()) return false;
    auto head = file.read_up_to(RAW_METADATA_BYTES);
    return head && first_tiff_directory_is_reduced(*head);
}

std::optional<platform::DecodedImage> first_decodable_embedded_jpeg(std::string_view bytes) {
    std::optional<platform::DecodedImage> found;
    scan_jpeg_streams(bytes, [&found](platform::DecodedImage image) {
        found.emplace(std::move(image));
        return true;
    });
    return found;
}

std::optional<platform::DecodedImage> decode_best_embedded_jpeg(std::string_view bytes) {
    std::optional<platform::DecodedImage> best;
    scan_jpeg_streams(bytes, [&best](platform::DecodedImage image) {
        std::uint64_t area = std::uint64_t{image.width()} * image.height();
        // Only a strictly larger area replaces the best, so the earliest of equal images stays.
        if (!best || area > std::uint64_t{best->width()} * best->height())
            best.emplace(std::move(image));
        // Answering false keeps the scan going, so a larger image later in the bytes can still
        // win.
        return false;
    });
    return best;
}

}  // namespace thumbnails
