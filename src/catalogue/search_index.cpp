// The search index. A chunk holds up to CHUNK_ENTRIES entries of one scan in the order the
// statement within one scan visits them (extension, then rowid); its texts are the folded
// paths, each followed by a NUL, so one memmem over a chunk finds every path holding a plain
// term (indexed texts hold no NUL). Names are the tails of their paths unless folding made them
// differ; SQLite's lower() of a name is the folded name unless the name has non-ASCII letters.
// Both exceptions sit in a side table. LIKE is modelled exactly for valid UTF-8 without NUL:
// texts and terms are ASCII-lowered first, so a case-sensitive match stands for LIKE's fold.
#include "catalogue/search_index.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "catalogue/unicode_text.h"

namespace catalogue {

namespace {

// The chunk is also the unit of work handed to a search thread. An entry's position in its chunk
// has to stay below 2^32, because search_chunk packs it into the low half of the tie key.
constexpr std::size_t CHUNK_ENTRIES = 16384;
// Compared as a host-order integer. A blob that starts otherwise makes ChunkView invalid, and the
// search then falls back to the SQL statement.
constexpr std::uint32_t CHUNK_MAGIC = 0x31495354;  // "TSI1" read on a little-endian host
// SQLite's default bound on a LIKE pattern; a longer one fails the statement.
constexpr std::size_t MAX_LIKE_PATTERN_BYTES = 50000;
// Counts the calling thread, so at most seven more are started.
constexpr unsigned MAX_SEARCH_THREADS = 8;

// Bits of the one flag byte stored for an entry. FLAG_SIDE says that its name or lower() text must
// be taken from the side table instead of the end of its path.
enum : std::uint8_t { FLAG_DIRECTORY = 1, FLAG_SIDE = 2 };

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Valid UTF-8 without NUL: the texts whose LIKE, length() and lower() the index models.
bool is_modelled_text(std::string_view text) {
    // Decodes each sequence just far enough to refuse what is malformed. One refused text makes
    // the builder give up the whole scan, and a refused search text goes to the SQL statement.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = bytes[i];
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        std::uint32_t code = 0;
        // The lead byte fixes the sequence length. C0 and C1 could start only overlong forms and
        // bytes above F4 only codes past 10FFFF, so they fall through to the refusal together with
        // stray continuation bytes.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // Each continuation byte adds six bits. For C3 A9 the lead leaves 3, and (3 << 6) | 0x29
        // gives 0xE9, the letter "é". A sequence cut off by the end of the text is refused before
        // the byte is read.
        for (std::size_t k = 1; k <= extra; ++k) {
            if (i + k >= n || (bytes[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        // Refuses codes written with more bytes than they need, codes above 10FFFF, and the
        // surrogate range, which UTF-8 may not encode.
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// What unicode_fold() gives in SQL, then ASCII-lowered as LIKE and NOCASE compare it.
void append_folded(std::string& out, std::string_view text) {
    // The text is appended to a shared buffer, so the ASCII pass must begin at the old end and
    // leave earlier texts alone. It works in place and does not change the size.
    const std::size_t start = out.size();
    if (is_ascii(text)) {
        out += text;
    } else {
        append_unicode_lower(out, text);
    }
    for (std::size_t i = start; i < out.size(); ++i) {
        if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    }
}

// SQLite's length() of valid UTF-8: its characters.
std::uint32_t character_count(std::string_view text) {
    // Counts the bytes that are not continuation bytes: "é/a" has four bytes but three characters.
    // The path length key of the result order is in characters, so byte counts would sort
    // non-ASCII paths differently from SQL.
    std::uint32_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// Appends the raw bytes in host order. get() is its counterpart and must be used with the same
// type.
template <class T>
void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// Copies instead of casting the pointer, because values in a chunk need not be aligned: the side
// table, for one, follows a run of single flag bytes.
template <class T>
T get(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// --- LIKE ----------------------------------------------------------------------------------

// One code point of valid UTF-8 at `at`, advancing it; 0 at the end.
std::uint32_t read_code(const char*& at, const char* end) {
    // Relies on valid UTF-8, as checked by is_modelled_text. The returned 0 marks the end because
    // such texts hold no NUL; callers compare pointers as well.
    if (at >= end) return 0;
    const auto c = static_cast<unsigned char>(*at++);
    if (c < 0x80) return c;
    std::uint32_t code = c >= 0xF0 ? (c & 0x07) : c >= 0xE0 ? (c & 0x0F) : (c & 0x1F);
    while (at < end && (static_cast<unsigned char>(*at) & 0xC0) == 0x80) {
        code = (code << 6) | (static_cast<unsigned char>(*at++) & 0x3F);
    }
    return code;
}

// SQLite's LIKE without ESCAPE over texts already folded alike: "%" any run, "_" any one
// character, everything else itself.
bool like_match(const char* pattern, const char* pattern_end, const char* text,
                const char* text_end) {
    // Walks pattern and text together, one code point each per round, and recurses only after a
    // "%". Both sides must have been folded beforehand, since characters are compared exactly.
    for (;;) {
        const char* before = pattern;
        const std::uint32_t c = read_code(pattern, pattern_end);
        // The pattern is used up: this is a match only if the text is used up too, so the pattern
        // "ab" does not match "abc".
        if (c == 0 && before >= pattern_end) return text >= text_end;
        if (c == '%') {
            std::uint32_t next = 0;
            const char* rest = pattern;
            // Folds a run of "%" and "_" into one step: further "%" add nothing, and each "_"
            // takes one character off the text. With "%_a" on "xya" the "_" takes x, the try at
            // "ya" fails and the one at "a" succeeds.
            for (;;) {
                const char* at = rest;
                next = read_code(rest, pattern_end);
                // Nothing but wildcards was left, so whatever remains of the text matches.
                if (next == 0 && at >= pattern_end) return true;
                if (next == '%') continue;
                if (next == '_') {
                    if (text >= text_end) return false;
                    read_code(text, text_end);
                    continue;
                }
                // Steps back to the start of the first ordinary character, so that the recursive
                // tries below compare it themselves.
                rest = at;
                break;
            }
            // Tries the rest of the pattern at each remaining character. The end of the text needs
            // no try of its own, as the rest begins with an ordinary character that has to be
            // matched.
            while (text < text_end) {
                if (like_match(rest, pattern_end, text, text_end)) return true;
                read_code(text, text_end);
            }
            return false;
        }
        if (text >= text_end) return false;
        const std::uint32_t t = read_code(text, text_end);
        if (c == '_' || c == t) continue;
        return false;
    }
}

// The three name tests of the rank and the one of the filter, for one search text.
class Matcher {
  public:
    // `literal_` is cut from the caller's text, not from the copy in `search_`, so the text passed
    // in must outlive the Matcher. The search text must already be folded like the indexed ones.
    explicit Matcher(std::string_view search) : search_(search) {
        wildcards_ = search.find_first_of("%_") != std::string_view::npos;
        contains_ = "%" + std::string(search) + "%";
        // Visits the runs between wildcards and keeps the longest, the first one on a tie:
        // "ab_cde%f" gives "cde". An empty search text, or one made of wildcards alone, leaves the
        // literal empty, which search_chunk treats as a case of its own.
        for (std::size_t at = 0; at <= search.size();) {
            const std::size_t end = std::min(search.find_first_of("%_", at), search.size());
            if (end - at > literal_.size()) literal_ = search.substr(at, end - at);
            at = end + 1;
        }
        prefix_ = std::string(search) + "%";
    }

    bool wildcards() const { return wildcards_; }
    std::string_view search() const { return search_; }
    // The longest run without wildcards: every match holds it as it stands.
    std::string_view literal() const { return literal_; }

    bool contains(std::string_view text) const {
        // Without wildcards, LIKE "%text%" is a plain substring test, so the slower pattern walk
        // is saved for texts that need it.
        if (!wildcards_) return text.find(search_) != std::string_view::npos;
        return like(contains_, text);
    }
    // 0 equal (NOCASE, no wildcards), 1 prefix, 2 contains, 3 none.
    std::uint8_t name_rank(std::string_view name) const {
        // Equality comes first and takes "%" and "_" as ordinary characters, like the "=" in the
        // SQL rank. Only then do the wildcards count, so for "a_b" the name "a_b" gets 0 and "axb"
        // gets 1.
        if (name == search_) return 0;
        if (!wildcards_) {
            if (name.substr(0, search_.size()) == search_) return 1;
            return name.find(search_) != std::string_view::npos ? 2 : 3;
        }
        if (like(prefix_, name)) return 1;
        return like(contains_, name) ? 2 : 3;
    }

  private:
    static bool like(const std::string& pattern, std::string_view text) {
        return like_match(pattern.data(), pattern.data() + pattern.size(), text.data(),
                          text.data() + text.size());
    }

    std::string search_;
    std::string contains_;
    std::string prefix_;
    std::string_view literal_;
    bool wildcards_ = false;
};

// --- Chunks --------------------------------------------------------------------------------

struct ChunkHeader {
    // The fields are written and read back as raw bytes, so their order and sizes are part of the
    // stored format.
    std::uint32_t magic = CHUNK_MAGIC;
    std::uint32_t count = 0;
    // The smallest rowid in the chunk; the entries hold unsigned differences from it. This also
    // lets write() shift all rowids of a chunk by changing one number.
    std::int64_t rowid_base = 0;
    // Length of the first part of the text area: the folded paths with their NULs. Names kept
    // apart come after it, up to `text_bytes`, so a scan of the paths does not run into them.
    std::uint32_t paths_bytes = 0;
    std::uint32_t text_bytes = 0;
    std::uint32_t side_count = 0;
    // Fills the struct to 32 bytes explicitly, so that zeros are stored there rather than padding
    // of no fixed value.
    std::uint32_t reserved = 0;
};
static_assert(sizeof(ChunkHeader) == 32);

// The name texts of one entry that cannot be read off the end of its path. `index` is the entry's
// position in the chunk; `name` and `lower` are offsets from the start of the text area, and may
// point into the path when only the other text differs.
struct SideEntry {
    std::uint32_t index;
    std::uint32_t name;
    std::uint32_t name_bytes;
    std::uint32_t lower;
    std::uint32_t lower_bytes;
};
static_assert(sizeof(SideEntry) == 20);

// A read view of one chunk's bytes; `valid` is false for anything not of this format.
class ChunkView {
  public:
    // Works out where each column starts from the counts in the header, in the very order encode()
    // writes them. With two entries and no side table the rowid deltas start at 32, path ends at
    // 40, lengths at 48, name sizes at 56, depths at 60, flags at 64 and the texts at 66.
    ChunkView(const unsigned char* data, std::size_t size) : data_(data) {
        if (size < sizeof(ChunkHeader)) return;
        std::memcpy(&header_, data, sizeof header_);
        if (header_.magic != CHUNK_MAGIC) return;
        const std::size_t n = header_.count;
        std::size_t at = sizeof(ChunkHeader);
        rowid_delta_ = at;
        at += 4 * n;
        path_end_ = at;
        at += 4 * n;
        length_ = at;
        at += 4 * n;
        name_bytes_ = at;
        at += 2 * n;
        depth_ = at;
        at += 2 * n;
        flags_ = at;
        at += n;
        side_ = at;
        at += sizeof(SideEntry) * header_.side_count;
        texts_ = at;
        at += header_.text_bytes;
        // The sections must fill the blob exactly; a shorter or longer one is not accepted. What
        // the offsets inside the sections say is left to offsets_in_bounds().
        valid_ = at == size && header_.paths_bytes <= header_.text_bytes;
    }

    bool valid() const { return valid_; }
    std::uint32_t count() const { return header_.count; }
    std::int64_t rowid(std::uint32_t i) const {
        return header_.rowid_base + get<std::uint32_t>(data_ + rowid_delta_ + 4 * i);
    }
    std::uint32_t path_end(std::uint32_t i) const {
        return get<std::uint32_t>(data_ + path_end_ + 4 * i);
    }
    std::string_view path(std::uint32_t i) const {
        // A path begins one byte after the previous path's end, which skips the NUL. With ends 1
        // and 5 the second path covers bytes 2 to 4.
        const std::uint32_t start = i == 0 ? 0 : path_end(i - 1) + 1;
        return text(start, path_end(i) - start);
    }
    std::uint32_t length(std::uint32_t i) const {
        return get<std::uint32_t>(data_ + length_ + 4 * i);
    }
    std::uint16_t depth(std::uint32_t i) const {
        return get<std::uint16_t>(data_ + depth_ + 2 * i);
    }
    bool is_directory(std::uint32_t i) const { return (data_[flags_ + i] & FLAG_DIRECTORY) != 0; }
    std::string_view name(std::uint32_t i) const {
        // The side table takes precedence. For other entries the name is the last `bytes` bytes of
        // the folded path, so no second copy is stored.
        if (const auto side = side_entry(i)) return text(side->name, side->name_bytes);
        const std::uint16_t bytes = get<std::uint16_t>(data_ + name_bytes_ + 2 * i);
        return text(path_end(i) - bytes, bytes);
    }
    std::string_view lower(std::uint32_t i) const {
        // The text that stands for SQLite's lower() in the sort order. Without a side entry it
        // equals the folded name.
        if (const auto side = side_entry(i)) return text(side->lower, side->lower_bytes);
        return name(i);
    }
    // The separately stored names; their paths may not hold them.
    std::uint32_t side_count() const { return header_.side_count; }
    std::uint32_t side_index(std::uint32_t k) const {
        return get<std::uint32_t>(data_ + side_ + sizeof(SideEntry) * k);
    }
    std::string_view paths() const { return text(0, header_.paths_bytes); }
    // Every text offset is checked once here so the reads above stay in bounds.
    bool offsets_in_bounds() const {
        // Path ends must not run backwards and must leave room for the closing NUL, hence `>=`
        // against the size of the paths. An entry without the side flag must also have a name no
        // longer than its own path, or name() would reach back before it.
        std::uint32_t previous_end = 0;
        for (std::uint32_t i = 0; i < header_.count; ++i) {
            const std::uint32_t start = i == 0 ? 0 : previous_end + 1;
            const std::uint32_t end = path_end(i);
            if (end < start || end >= header_.paths_bytes) return false;
            if ((data_[flags_ + i] & FLAG_SIDE) == 0 &&
                get<std::uint16_t>(data_ + name_bytes_ + 2 * i) > end - start) {
                return false;
            }
            previous_end = end;
        }
        for (std::uint32_t k = 0; k < header_.side_count; ++k) {
            const SideEntry side = get<SideEntry>(data_ + side_ + sizeof(SideEntry) * k);
            if (side.index >= header_.count || (data_[flags_ + side.index] & FLAG_SIDE) == 0)
                return false;
            // The sums are taken in 64 bits, as two large 32-bit values could wrap round to a
            // small one and pass.
            if (std::uint64_t{side.name} + side.name_bytes > header_.text_bytes ||
                std::uint64_t{side.lower} + side.lower_bytes > header_.text_bytes)
                return false;
            // Indexes must rise strictly: side_entry() finds them by binary search, and
            // search_chunk merges them in this order.
            if (k > 0 && side_index(k - 1) >= side.index) return false;
        }
        return true;
    }

  private:
    // A binary search for the first side entry whose index is not below `i`. It relies on a
    // flagged entry having its row in the table; encode() sets the flag and writes the row
    // together.
    std::optional<SideEntry> side_entry(std::uint32_t i) const {
        if ((data_[flags_ + i] & FLAG_SIDE) == 0) return std::nullopt;
        std::uint32_t low = 0;
        std::uint32_t high = header_.side_count;
        while (low < high) {
            const std::uint32_t middle = low + (high - low) / 2;
            if (side_index(middle) < i) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return get<SideEntry>(data_ + side_ + sizeof(SideEntry) * low);
    }
    std::string_view text(std::uint32_t start, std::uint32_t bytes) const {
        return {reinterpret_cast<const char*>(data_ + texts_ + start), bytes};
    }

    // Borrowed from the SQLite column value, so a view is good only until its statement is
    // stepped, reset or finalised.
    const unsigned char* data_;
    ChunkHeader header_;
    std::size_t rowid_delta_ = 0, path_end_ = 0, length_ = 0, name_bytes_ = 0, depth_ = 0,
                flags_ = 0, side_ = 0, texts_ = 0;
    bool valid_ = false;
};

}  // namespace

// --- Building ------------------------------------------------------------------------------

void SearchIndexBuilder::reserve(std::size_t entries) {
    // Room for 72 bytes of text per entry is only a starting size; longer texts make the buffer
    // grow.
    records_.reserve(entries);
    texts_.reserve(entries * 72);
}

void SearchIndexBuilder::add(const SearchSource& source) {
    // One entry outside the model gives up the whole scan, since an index lacking some entries
    // would silently drop matches. The calls that follow do nothing.
    if (!indexable_) return;
    if ((source.is_directory != 0 && source.is_directory != 1) ||
        !is_modelled_text(source.relative_path) || !is_modelled_text(source.file_name)) {
        indexable_ = false;
        return;
    }
    Record record;
    record.rowid = source.rowid;
    record.is_directory = source.is_directory == 1;
    // Length and depth come from the stored path, not the folded one, because the SQL order
    // measures e.relative_path and folding can change the number of characters.
    const std::uint64_t length = character_count(source.relative_path);
    const std::uint64_t depth = static_cast<std::uint64_t>(
        std::count(source.relative_path.begin(), source.relative_path.end(), '/'));
    // Depth is stored in 16 bits and length in 32; a value that does not fit gives the scan up
    // instead of being cut.
    if (length > std::numeric_limits<std::uint32_t>::max() || depth > 0xFFFF) {
        indexable_ = false;
        return;
    }
    record.length = static_cast<std::uint32_t>(length);
    record.depth = static_cast<std::uint32_t>(depth);

    // Records keep offsets into `texts_`, not pointers, as the buffer may move when it grows.
    record.path = texts_.size();
    append_folded(texts_, source.relative_path);
    record.path_bytes = static_cast<std::uint32_t>(texts_.size() - record.path);
    const std::size_t name_at = texts_.size();
    append_folded(texts_, source.file_name);
    const std::string_view name(texts_.data() + name_at, texts_.size() - name_at);
    const std::string_view path(texts_.data() + record.path, record.path_bytes);
    // The usual case: the folded name is the end of the folded path, so the copy just appended is
    // dropped again. "Docs/Readme.MD" folds to 14 bytes and its name to 9, so the name starts at
    // byte 5 of the path. The two views are not used after the buffer shrinks.
    if (name.size() <= path.size() && path.substr(path.size() - name.size()) == name) {
        record.name = record.path + path.size() - name.size();
        record.name_bytes = static_cast<std::uint32_t>(name.size());
        texts_.resize(name_at);
    } else {
        record.name = name_at;
        record.name_bytes = static_cast<std::uint32_t>(name.size());
    }
    // For an ASCII name the folded form and SQLite's lower() agree, so one text serves both.
    // Otherwise lower() changes only A to Z: "É.TXT" folds to "é.txt" but sorts as "É.txt", so the
    // second form is kept as well.
    if (is_ascii(source.file_name)) {
        record.lower = record.name;
        record.lower_bytes = record.name_bytes;
    } else {
        record.lower = texts_.size();
        texts_ += ascii_lower(source.file_name);
        record.lower_bytes = static_cast<std::uint32_t>(texts_.size() - record.lower);
    }
    // Kept as stored, without folding, because it serves only to sort the entries in encode(). A
    // missing extension is not the same as an empty one.
    if (source.extension) {
        record.has_extension = true;
        record.extension = texts_.size();
        texts_ += *source.extension;
        record.extension_bytes = static_cast<std::uint32_t>(source.extension->size());
    }
    // The chunk stores name sizes in 16 bits.
    if (record.name_bytes > 0xFFFF) {
        indexable_ = false;
        return;
    }
    records_.push_back(record);
}

void SearchIndexBuilder::encode() {
    // Runs once. write() calls it as well, so an earlier call merely moves the work forward;
    // entries added after it would not reach a chunk.
    if (encoded_) return;
    encoded_ = true;
    // The within-one-scan visit order: extension (NULL first, bytes), then rowid.
    const auto extension_of = [this](const Record& r) {
        return std::string_view(texts_.data() + r.extension, r.extension_bytes);
    };
    // The order matters beyond tidiness: within one scan, entries equal on all sort keys are
    // ranked by chunk number and position, which must mirror the order SQL visits them in. The
    // rowid settles equal extensions.
    std::sort(records_.begin(), records_.end(), [&](const Record& a, const Record& b) {
        if (a.has_extension != b.has_extension) return !a.has_extension;
        if (a.has_extension) {
            const int order = extension_of(a).compare(extension_of(b));
            if (order != 0) return order < 0;
        }
        return a.rowid < b.rowid;
    });
    std::string texts;
    std::vector<SideEntry> side;
    for (std::size_t first = 0; first < records_.size() && indexable_; first += CHUNK_ENTRIES) {
        const std::size_t end = std::min(records_.size(), first + CHUNK_ENTRIES);
        const auto n = static_cast<std::uint32_t>(end - first);
        ChunkHeader header;
        header.count = n;
        // Sorted by extension, the first entry need not have the smallest rowid, so the minimum is
        // searched for. Rowids 40, 12 and 30 give the base 12 and the deltas 28, 0 and 18, none of
        // them negative.
        header.rowid_base = records_[first].rowid;
        for (std::size_t i = first; i < end; ++i) {
            header.rowid_base = std::min(header.rowid_base, records_[i].rowid);
        }
        texts.clear();
        side.clear();
        std::vector<std::uint32_t> path_end(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const Record& r = records_[first + i];
            texts.append(texts_, r.path, r.path_bytes);
            // The end is noted before the NUL is added and so points at it. The paths "a" and
            // "b/c" get the ends 1 and 5, and take 6 bytes together.
            path_end[i] = static_cast<std::uint32_t>(texts.size());
            texts += '\0';
        }
        header.paths_bytes = static_cast<std::uint32_t>(texts.size());
        // A second pass, so that the names kept apart land behind all the paths. Walking the
        // entries in order also leaves the side table sorted by index.
        for (std::uint32_t i = 0; i < n; ++i) {
            const Record& r = records_[first + i];
            // The offsets tell whether add() kept a copy of the name: one that is a tail ends
            // exactly where its path ends. An entry with a tail name and no separate lower() text
            // needs no side entry.
            const bool name_is_tail = r.name + r.name_bytes == r.path + r.path_bytes;
            if (name_is_tail && r.lower == r.name) continue;
            SideEntry entry{i, 0, r.name_bytes, 0, r.lower_bytes};
            if (name_is_tail) {
                // Only the lower() text differs here, so the name is pointed at the end of the
                // path just written instead of being stored again.
                entry.name = path_end[i] - r.name_bytes;
            } else {
                entry.name = static_cast<std::uint32_t>(texts.size());
                texts.append(texts_, r.name, r.name_bytes);
            }
            if (r.lower == r.name) {
                entry.lower = entry.name;
            } else {
                entry.lower = static_cast<std::uint32_t>(texts.size());
                texts.append(texts_, r.lower, r.lower_bytes);
            }
            side.push_back(entry);
        }
        // Checked before the chunk is stored: offsets past 32 bits would have wrapped in the casts
        // above, and giving up the scan discards them.
        if (texts.size() > std::numeric_limits<std::uint32_t>::max() / 2) {
            indexable_ = false;
            break;
        }
        header.text_bytes = static_cast<std::uint32_t>(texts.size());
        header.side_count = static_cast<std::uint32_t>(side.size());
        // From here on the order of the put() calls is the file format. ChunkView computes its
        // offsets from the same order, so the two have to change together.
        std::string& data = chunks_.emplace_back();
        put(data, header);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::int64_t delta = records_[first + i].rowid - header.rowid_base;
            // Rowids spread too widely for a 32-bit difference give the scan up. The chunk is
            // still finished, then thrown away with the others after the loop.
            if (delta > std::numeric_limits<std::uint32_t>::max()) indexable_ = false;
            put(data, static_cast<std::uint32_t>(delta));
        }
        for (std::uint32_t i = 0; i < n; ++i) put(data, path_end[i]);
        for (std::uint32_t i = 0; i < n; ++i) put(data, records_[first + i].length);
        for (std::uint32_t i = 0; i < n; ++i) {
            put(data, static_cast<std::uint16_t>(records_[first + i].name_bytes));
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            put(data, static_cast<std::uint16_t>(records_[first + i].depth));
        }
        // The side table is sorted by index, so one cursor moving along with the entries is enough
        // to set the flags.
        std::size_t next_side = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint8_t flags = records_[first + i].is_directory ? FLAG_DIRECTORY : 0;
            if (next_side < side.size() && side[next_side].index == i) {
                flags |= FLAG_SIDE;
                ++next_side;
            }
            put(data, flags);
        }
        for (const SideEntry& entry : side) put(data, entry);
        data += texts;
    }
    // All or nothing: with no chunks left, write() records the scan as not indexable.
    if (!indexable_) chunks_.clear();
    records_ = {};
    texts_ = {};
}

util::Status SearchIndexBuilder::write(Database& db, const std::string& scan_id,
                                       const std::string& saved_at, std::int64_t rowid_offset) {
    // Replaces whatever index the scan had. No transaction is opened here; the caller must hold
    // one, or a reader could see the old chunks gone before the new ones are in place.
    encode();
    {
        auto remove = db.prepare("DELETE FROM entry_search_chunks WHERE scan_id = ?1;");
        if (!remove) return std::move(remove).take_error();
        if (auto status = remove->run(scan_id); !status) return status;
    }
    static thread_local std::mt19937_64 random{std::random_device{}()};
    // One random number marks all chunks of this write and the scan's state row, so a reader on
    // another connection can tell them from those of a different save. The shift clears the top
    // bit and keeps the value non-negative.
    const auto generation = static_cast<std::int64_t>(random() >> 1);
    std::int64_t chunks = 0;
    if (indexable_) {
        auto insert = db.prepare(
            "INSERT INTO entry_search_chunks (scan_id, chunk, generation, data) "
            "VALUES (?1, ?2, ?3, ?4)");
        if (!insert) return std::move(insert).take_error();
        for (std::string& data : chunks_) {
            // Lets a caller encode before the final rowids are known, provided they all move by
            // the same amount. With the offset 1000, the base 12 becomes 1012 and a delta of 28
            // then gives rowid 1040.
            if (rowid_offset != 0) {
                // Deltas are relative to the base: only the base moves.
                std::int64_t base = 0;
                std::memcpy(&base, data.data() + offsetof(ChunkHeader, rowid_base), sizeof base);
                base += rowid_offset;
                std::memcpy(data.data() + offsetof(ChunkHeader, rowid_base), &base, sizeof base);
            }
            sqlite3_stmt* stmt = insert->handle();
            sqlite3_reset(stmt);
            // SQLITE_STATIC leaves the bytes with the caller, so neither the id nor the chunk may
            // change until the statement is reset below. This avoids a copy of each chunk.
            sqlite3_bind_text(stmt, 1, scan_id.data(), static_cast<int>(scan_id.size()),
                              SQLITE_STATIC);
            sqlite3_bind_int64(stmt, 2, chunks);
            sqlite3_bind_int64(stmt, 3, generation);
            sqlite3_bind_blob64(stmt, 4, data.data(), data.size(), SQLITE_STATIC);
            if (sqlite3_step(stmt) != SQLITE_DONE) {
                return util::fail(engine_error(db.handle()));
            }
            sqlite3_reset(stmt);
            // Dropped as soon as it is stored, so the text of a large scan is not held to the end.
            // A builder therefore serves for one write.
            data = std::string();
            ++chunks;
        }
    }
    chunks_.clear();
    // The row is written even for a scan that cannot be indexed, with 0 chunks. stale_scans then
    // does not pick it again on the next open, while scope_scans sees the flag and leaves the
    // search to SQL.
    auto state = db.prepare(
        "INSERT OR REPLACE INTO entry_search_scans (scan_id, saved_at, generation, chunks, "
        "indexable) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!state) return std::move(state).take_error();
    return state->run(scan_id, saved_at, generation, chunks, indexable_);
}

// --- Keeping it in step --------------------------------------------------------------------

namespace {

util::Result<std::int64_t> single_integer(Database& db, const char* sql) {
    auto statement = db.prepare(sql);
    if (!statement) return std::move(statement).take_error();
    auto more = statement->next();
    if (!more) return std::move(more).take_error();
    // No row reads as -1. An empty entry_search_schema thus differs from a current version of,
    // say, 12 and counts as changed.
    if (!*more) return std::int64_t{-1};
    return static_cast<std::int64_t>(sqlite3_column_int64(statement->handle(), 0));
}

struct StaleScan {
    std::string id;
    std::string saved_at;
};

// Sessions whose index is missing or was built for another save; every session when the schema
// changed since the index was last checked.
util::Result<std::vector<StaleScan>> stale_scans(Database& db, bool all) {
    std::string sql =
        "SELECT s.id, s.saved_at FROM scan_sessions s LEFT JOIN entry_search_scans x"
        " ON x.scan_id = s.id";
    // IS NOT compares NULL like any other value, where <> would give NULL and hide the row. A scan
    // recorded as not indexable for the same save is not stale.
    if (!all) sql += " WHERE x.scan_id IS NULL OR x.saved_at IS NOT s.saved_at";
    sql += " ORDER BY s.id";
    auto statement = db.prepare(sql);
    if (!statement) return std::move(statement).take_error();
    std::vector<StaleScan> stale;
    for (;;) {
        auto more = statement->next();
        if (!more) return std::move(more).take_error();
        if (!*more) break;
        sqlite3_stmt* stmt = statement->handle();
        // A session row of the wrong types cannot be indexed; the statement serves it.
        if (sqlite3_column_type(stmt, 0) != SQLITE_TEXT ||
            sqlite3_column_type(stmt, 1) != SQLITE_TEXT) {
            continue;
        }
        Row row(*statement);
        StaleScan scan{row.text(0), row.text(1)};
        if (!row.ok()) return row.error();
        stale.push_back(std::move(scan));
    }
    return stale;
}

util::Status build_scan_index(Database& db, const StaleScan& scan) {
    // No ORDER BY is needed, as encode() sorts the entries itself.
    auto statement = db.prepare(
        "SELECT rowid, is_directory, relative_path, file_name, extension FROM entries"
        " WHERE scan_id = ?1");
    if (!statement) return std::move(statement).take_error();
    if (auto status = statement->query(scan.id); !status) return status;
    SearchIndexBuilder builder;
    for (;;) {
        auto more = statement->next();
        if (!more) return std::move(more).take_error();
        if (!*more) break;
        sqlite3_stmt* stmt = statement->handle();
        SearchSource source;
        source.rowid = sqlite3_column_int64(stmt, 0);
        const int extension_type = sqlite3_column_type(stmt, 4);
        if (sqlite3_column_type(stmt, 1) != SQLITE_INTEGER ||
            sqlite3_column_type(stmt, 2) != SQLITE_TEXT ||
            sqlite3_column_type(stmt, 3) != SQLITE_TEXT ||
            (extension_type != SQLITE_TEXT && extension_type != SQLITE_NULL)) {
            source.is_directory = -1;  // not modelled: the builder gives the scan up
            builder.add(source);
            // The remaining rows are still read, but add() ignores them once the scan is given up.
            continue;
        }
        source.is_directory = sqlite3_column_int64(stmt, 1);
        // The text is fetched before its size, since the fetch may convert the value. The views
        // point into the current row and last until the next step; add() has copied what it needs
        // by then.
        const auto text_at = [stmt](int column) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            return std::string_view(text != nullptr ? text : "",
                                    static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
        };
        source.relative_path = text_at(2);
        source.file_name = text_at(3);
        if (extension_type == SQLITE_TEXT) source.extension = text_at(4);
        builder.add(source);
    }
    return builder.write(db, scan.id, scan.saved_at);
}

// Must run after the last schema change of its transaction. A version read before a DROP INDEX
// would already be out of date and make the next check see a change.
util::Status record_schema_version(Database& db) {
    auto version = single_integer(db, "PRAGMA schema_version");
    if (!version) return std::move(version).take_error();
    auto statement = db.prepare(
        "INSERT OR REPLACE INTO entry_search_schema (id, schema_version) VALUES (1, ?1)");
    if (!statement) return std::move(statement).take_error();
    return statement->run(*version);
}

util::Result<bool> schema_changed(Database& db) {
    auto recorded = single_integer(db, "SELECT schema_version FROM entry_search_schema");
    if (!recorded) return std::move(recorded).take_error();
    auto current = single_integer(db, "PRAGMA schema_version");
    if (!current) return std::move(current).take_error();
    // SQLite raises schema_version when the schema changes. A difference is taken to mean that the
    // stored indexes can no longer be relied on, so searches use SQL until they are rebuilt.
    return *recorded != *current;
}

util::Result<bool> has_duplicate_index(Database& db) {
    auto found = single_integer(
        db,
        "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'idx_entries_relative_path'");
    if (!found) return std::move(found).take_error();
    return *found == 1;
}

}  // namespace

util::Result<bool> search_index_schema_in_step(Database& db) {
    auto changed = schema_changed(db);
    if (!changed) return std::move(changed).take_error();
    return !*changed;
}

util::Status record_search_index_schema(Database& db) {
    return record_schema_version(db);
}

util::Status build_search_index_from_entries(Database& db, const std::string& scan_id,
                                             const std::string& saved_at) {
    return build_scan_index(db, StaleScan{scan_id, saved_at});
}

util::Status bring_search_index_in_step(Database& db) {
    // The checks first, outside any transaction: on a file in step nothing is written.
    {
        auto duplicate = has_duplicate_index(db);
        if (!duplicate) return std::move(duplicate).take_error();
        auto changed = schema_changed(db);
        if (!changed) return std::move(changed).take_error();
        if (!*duplicate && !*changed) {
            auto stale = stale_scans(db, false);
            if (!stale) return std::move(stale).take_error();
            if (stale->empty()) return {};
        }
    }
    // Immediate: two connections must not both decide to build. A file another connection is
    // writing is left for a later open; until then the search runs the statement.
    if (auto status = db.execute("BEGIN IMMEDIATE"); !status) {
        // The low byte is the primary result code, so the extended busy codes count too: 517 &
        // 0xFF is 5, SQLITE_BUSY.
        if ((sqlite3_extended_errcode(db.handle()) & 0xFF) == SQLITE_BUSY) return {};
        return status;
    }
    // Undoes the whole update and hands back the first error; the outcome of the ROLLBACK itself
    // is dropped so that it cannot replace it.
    const auto fail = [&db](util::Status status) {
        (void)db.execute("ROLLBACK");
        return status;
    };
    // The build reads whole scans: a page cache of the delete's size while it runs.
    auto cache = single_integer(db, "PRAGMA cache_size");
    if (!cache) return fail(std::move(cache).take_error());
    // A negative cache size is in KiB, so this allows 256 MiB. The connection's old value was read
    // just before.
    if (auto status = db.execute("PRAGMA cache_size = -262144"); !status) {
        return fail(std::move(status));
    }
    // Restores the page cache size on every way out from here on, the error returns included.
    struct RestoreCache {
        Database& db;
        std::int64_t size;
        ~RestoreCache() {
            (void)db.execute(("PRAGMA cache_size = " + std::to_string(size)).c_str());
        }
    } restore_cache{db, *cache};
    // Everything is checked again inside the transaction, as another connection may have done the
    // work between the first look and BEGIN IMMEDIATE.
    auto duplicate = has_duplicate_index(db);
    if (!duplicate) return fail(std::move(duplicate).take_error());
    if (*duplicate) {
        // The drop itself raises the schema version, so it has to come before the comparison below
        // and before the version is recorded.
        if (auto status = db.execute("DROP INDEX IF EXISTS idx_entries_relative_path"); !status) {
            return fail(std::move(status));
        }
    }
    auto changed = schema_changed(db);
    if (!changed) return fail(std::move(changed).take_error());
    // After a schema change every session is rebuilt, otherwise only those whose index is missing
    // or belongs to another save.
    auto stale = stale_scans(db, *changed);
    if (!stale) return fail(std::move(stale).take_error());
    for (std::size_t i = 0; i < stale->size(); ++i) {
        std::fprintf(stderr, "Updating the catalogue's search index: scan %zu of %zu\n", i + 1,
                     stale->size());
        std::fflush(stderr);
        if (auto status = build_scan_index(db, (*stale)[i]); !status) {
            return fail(std::move(status));
        }
    }
    // Recorded in the same transaction as the indexes, so a failure on the way leaves the old
    // version standing and the next open tries again.
    if (auto status = record_schema_version(db); !status) return fail(std::move(status));
    if (auto status = db.execute("COMMIT"); !status) return fail(std::move(status));
    return {};
}

// --- Searching -----------------------------------------------------------------------------

namespace {

struct ScopeScan {
    std::string id;
    std::int64_t generation = 0;
    std::int64_t chunks = 0;
    std::uint32_t saved_order = 0;  // 0 for the most recently saved (datetime), NULL last
};

// One matching entry with all its sort keys, copied out of the chunk so that it outlives the blob.
// `scan` is a position in the list of scopes.
struct Candidate {
    bool is_directory = false;
    std::uint8_t rank = 3;
    std::uint32_t saved_order = 0;
    std::uint32_t depth = 0;
    std::uint32_t length = 0;
    std::string lower;
    // Settles entries equal on all other keys: chunk number and position within one scan, the
    // rowid across scans.
    std::int64_t tie = 0;
    std::int64_t rowid = 0;
    std::uint32_t scan = 0;
};

// The statements' order: folders first, rank, newest scan, depth, length, lower(name), then
// the order the statement visited the rows in.
bool before(const Candidate& a, const Candidate& b) {
    if (a.is_directory != b.is_directory) return a.is_directory;
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.saved_order != b.saved_order) return a.saved_order < b.saved_order;
    if (a.depth != b.depth) return a.depth < b.depth;
    if (a.length != b.length) return a.length < b.length;
    if (const int order = a.lower.compare(b.lower); order != 0) return order < 0;
    // The tie differs between any two entries of a search, so the order is total and the result
    // does not depend on which thread found what.
    return a.tie < b.tie;
}

// The best `limit` candidates seen, as a heap with the worst on top.
class TopCandidates {
  public:
    // The limit must be at least 1, since a full heap is asked for its front element.
    explicit TopCandidates(std::size_t limit) : limit_(limit) {}

    // Whether a candidate with these leading keys could still enter; saves building it.
    bool may_enter(bool is_directory, std::uint8_t rank, std::uint32_t saved_order) const {
        if (heap_.size() < limit_) return true;
        const Candidate& worst = heap_.front();
        if (is_directory != worst.is_directory) return is_directory;
        if (rank != worst.rank) return rank < worst.rank;
        // An equal order must pass, because depth, length and name have not been compared yet and
        // may still decide for the newcomer.
        return saved_order <= worst.saved_order;
    }
    // With `before` as the heap's less-than, the top is the entry that sorts last. A newcomer has
    // to beat only that one, so a search keeps at most `limit` candidates however many match.
    void offer(Candidate&& candidate) {
        if (heap_.size() < limit_) {
            heap_.push_back(std::move(candidate));
            std::push_heap(heap_.begin(), heap_.end(), before);
        } else if (before(candidate, heap_.front())) {
            // Moves the worst to the back, where the newcomer overwrites it.
            std::pop_heap(heap_.begin(), heap_.end(), before);
            heap_.back() = std::move(candidate);
            std::push_heap(heap_.begin(), heap_.end(), before);
        }
    }
    // Hands the candidates over in heap order, not sorted; the final sort comes after all workers'
    // lists are merged.
    std::vector<Candidate> take() { return std::move(heap_); }

  private:
    std::size_t limit_;
    std::vector<Candidate> heap_;
};

// Offers every entry of one chunk that matches; false when the chunk is not of this format.
bool search_chunk(const ChunkView& chunk, const Matcher& matcher, std::uint32_t scan,
                  std::uint32_t saved_order, std::int64_t chunk_number, bool within_one_scan,
                  TopCandidates& top) {
    // Both checks come before the first read of an entry, as the accessors used below do no
    // checking of their own.
    if (!chunk.valid() || !chunk.offsets_in_bounds()) return false;
    const auto consider = [&](std::uint32_t i) {
        const std::string_view name = chunk.name(i);
        const std::uint8_t rank = matcher.name_rank(name);
        const bool is_directory = chunk.is_directory(i);
        // Asked before the lower() text is copied, so that common terms do not cost a string for
        // each hopeless match.
        if (!top.may_enter(is_directory, rank, saved_order)) return;
        Candidate candidate;
        candidate.is_directory = is_directory;
        candidate.rank = rank;
        candidate.saved_order = saved_order;
        candidate.depth = chunk.depth(i);
        candidate.length = chunk.length(i);
        candidate.lower = chunk.lower(i);
        candidate.rowid = chunk.rowid(i);
        // The chunk number goes above the 32-bit position: entry 5 of chunk 2 gives 8589934597,
        // behind all of chunk 1. This is the visit order that encode() laid down.
        candidate.tie = within_one_scan ? (chunk_number << 32) | i : candidate.rowid;
        candidate.scan = scan;
        top.offer(std::move(candidate));
    };
    const std::uint32_t n = chunk.count();
    const std::string_view term = matcher.literal();
    // An empty search text, or one like "%" or "__", offers no literal to look for, so each entry
    // is tested. An empty text matches them all.
    if (term.empty()) {
        for (std::uint32_t i = 0; i < n; ++i) {
            if (matcher.search().empty() || matcher.contains(chunk.path(i)) ||
                matcher.contains(chunk.name(i))) {
                consider(i);
            }
        }
        return true;
    }
    // One pass over the paths finds every path holding the term's longest literal run; a
    // pattern with wildcards is then tried on those paths alone (a name that is its path's tail
    // matches only if the path does). Names kept apart are tested on their own. Entries are
    // considered in chunk order either way (ties need it).
    std::vector<std::uint32_t> side_hits;
    // These names may not occur in their paths, so the pass over the paths could miss them. Their
    // hits are collected first, in ascending order, and merged in below.
    for (std::uint32_t k = 0; k < chunk.side_count(); ++k) {
        const std::uint32_t i = chunk.side_index(k);
        if (matcher.contains(chunk.name(i))) side_hits.push_back(i);
    }
    std::size_t next_side = 0;
    const std::string_view paths = chunk.paths();
    std::uint32_t i = 0;
    std::size_t from = 0;
    for (;;) {
        // Neither the term nor a path holds a NUL, so a hit cannot run from one path into the
        // next.
        const std::size_t hit = paths.find(term, from);
        std::uint32_t record = n;
        if (hit != std::string_view::npos) {
            // The record whose path holds the hit: the first whose NUL lies past it. Hits
            // are dense for common terms, so walk forward rather than search.
            record = i;
            while (record < n && chunk.path_end(record) < hit) ++record;
        }
        // Name hits lying before the path hit are considered first, which keeps chunk order. When
        // no path hit is left, `record` is n and this loop takes all that remain.
        while (next_side < side_hits.size() && side_hits[next_side] < record) {
            consider(side_hits[next_side++]);
        }
        if (record >= n) break;
        bool name_matched = false;
        // Name and path may both match; stepping past the name hit here keeps the entry from being
        // offered twice.
        if (next_side < side_hits.size() && side_hits[next_side] == record) {
            name_matched = true;
            ++next_side;
        }
        // Without wildcards the literal is the whole search text, so the hit itself is the proof.
        // With them it only shows that the path is worth the full LIKE test.
        if (name_matched || !matcher.wildcards() || matcher.contains(chunk.path(record))) {
            consider(record);
        }
        i = record + 1;
        // Skips the rest of this path, as a second hit in it would offer the entry again. With
        // path ends 1, 5 and 8, a hit at byte 4 belongs to entry 1 and the next look starts at
        // byte 6.
        from = chunk.path_end(record) + 1;
    }
    return true;
}

util::Result<std::vector<ScopeScan>> scope_scans(Database& db,
                                                 const std::optional<std::string>& scan_id,
                                                 bool& answerable) {
    // Stays false on every early return, so an empty list can be told apart from a catalogue
    // without sessions, which is answerable and gives no matches.
    answerable = false;
    auto changed = schema_changed(db);
    if (!changed) return std::move(changed).take_error();
    if (*changed) return std::vector<ScopeScan>();
    std::string sql =
        "SELECT s.id, datetime(s.saved_at), x.generation, x.chunks, x.indexable,"
        " x.saved_at IS s.saved_at, typeof(s.id) FROM scan_sessions s"
        " LEFT JOIN entry_search_scans x ON x.scan_id = s.id";
    if (scan_id) sql += " WHERE s.id = ?1";
    sql += " ORDER BY datetime(s.saved_at) IS NULL, datetime(s.saved_at) DESC";
    auto statement = db.prepare(sql);
    if (!statement) return std::move(statement).take_error();
    if (scan_id) {
        if (auto status = statement->query(*scan_id); !status) {
            return std::move(status).take_error();
        }
    }
    std::vector<ScopeScan> scans;
    std::optional<std::string> previous_time;
    bool first = true;
    std::uint32_t order = 0;
    for (;;) {
        auto more = statement->next();
        if (!more) return std::move(more).take_error();
        if (!*more) break;
        sqlite3_stmt* stmt = statement->handle();
        // One session without a usable index sends the whole search to SQL; answering from the
        // rest would lose that session's matches.
        if (sqlite3_column_type(stmt, 2) == SQLITE_NULL || sqlite3_column_int64(stmt, 4) != 1 ||
            sqlite3_column_int64(stmt, 5) != 1 || sqlite3_column_type(stmt, 0) != SQLITE_TEXT) {
            return std::vector<ScopeScan>();
        }
        std::optional<std::string> time;
        if (sqlite3_column_type(stmt, 1) == SQLITE_TEXT) {
            time = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        }
        // Sessions saved at the same time share a number, as they are equal to the SQL order too
        // and then go on to depth. The times 10:00, 10:00, 09:00 and NULL give 0, 0, 1 and 2.
        if (!first && time != previous_time) ++order;
        first = false;
        previous_time = time;
        ScopeScan scan;
        scan.id = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        scan.generation = sqlite3_column_int64(stmt, 2);
        scan.chunks = sqlite3_column_int64(stmt, 3);
        scan.saved_order = order;
        scans.push_back(std::move(scan));
    }
    answerable = true;
    return scans;
}

struct ChunkWork {
    std::uint32_t scan;
    std::int64_t chunk;
};

// Every chunk of the scope, spread over threads with a connection each. False when a chunk is
// missing or of another generation (a save committed since the caller's snapshot).
bool search_chunks(Database& own, const std::filesystem::path& file,
                   const std::vector<ScopeScan>& scans, const Matcher& matcher,
                   bool within_one_scan, std::size_t limit, std::vector<Candidate>& found) {
    // The chunks of all scans form one list, so a large scan is shared between threads as well as
    // many small ones.
    std::vector<ChunkWork> work;
    for (std::uint32_t s = 0; s < scans.size(); ++s) {
        for (std::int64_t c = 0; c < scans[s].chunks; ++c) work.push_back({s, c});
    }
    if (work.empty()) return true;
    // Never more threads than chunks: 16 cores and 3 chunks give 3. The outer maximum covers
    // hardware_concurrency(), which may return 0 when it is unknown.
    const unsigned threads =
        std::max(1u, std::min({std::thread::hardware_concurrency(), MAX_SEARCH_THREADS,
                               static_cast<unsigned>(work.size())}));
    // Hands out positions in `work`; the atomic increment gives each chunk to one worker.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex found_lock;
    // The calling thread reads on the caller's connection, the others on one each.
    const auto worker = [&](Database* shared) {
        // An exception leaving a thread's function would end the process, so it is turned into a
        // failed index search instead.
        try {
            // Each worker keeps its own best list and needs no lock while searching. Nothing is
            // lost by this, as an entry among the overall best `limit` is also among the best of
            // its worker.
            TopCandidates top(limit);
            std::optional<Database> opened;
            if (shared == nullptr) {
                auto db = Database::open(file);
                if (!db) {
                    failed = true;
                    return;
                }
                opened = std::move(db).value();
                shared = &*opened;
            }
            // Chunks are read straight from the mapped file where it is mapped.
            (void)shared->execute("PRAGMA mmap_size = 2147418112");
            auto select = shared->prepare(
                "SELECT generation, data FROM entry_search_chunks WHERE scan_id = ?1 AND "
                "chunk = ?2");
            if (!select) {
                failed = true;
                return;
            }
            // A failure in one worker stops the others at their next chunk, since the partial
            // result is not going to be used.
            for (std::size_t k = next++; k < work.size() && !failed; k = next++) {
                const ScopeScan& scan = scans[work[k].scan];
                if (!select->query(scan.id, work[k].chunk)) {
                    failed = true;
                    break;
                }
                auto row = select->next();
                sqlite3_stmt* stmt = select->handle();
                // A worker's own connection may see a newer state than the caller's snapshot. The
                // generation shows this, and the mixed result is given up.
                if (!row || !*row || sqlite3_column_int64(stmt, 0) != scan.generation ||
                    sqlite3_column_type(stmt, 1) != SQLITE_BLOB) {
                    failed = true;
                    break;
                }
                const ChunkView chunk(
                    static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 1)),
                    static_cast<std::size_t>(sqlite3_column_bytes(stmt, 1)));
                if (!search_chunk(chunk, matcher, work[k].scan, scan.saved_order, work[k].chunk,
                                  within_one_scan, top)) {
                    failed = true;
                    break;
                }
            }
            std::vector<Candidate> mine = top.take();
            // Guards `found`, the merge of every worker's best.
            std::lock_guard<std::mutex> hold(found_lock);
            for (Candidate& candidate : mine) found.push_back(std::move(candidate));
        } catch (...) {
            failed = true;
        }
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread is a worker too, on the caller's connection.
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker, nullptr);
    worker(&own);
    // The workers use this function's locals by reference, so all must have ended before the
    // result is read and the locals go away.
    for (std::thread& thread : pool) thread.join();
    return !failed;
}

}  // namespace

util::Result<std::optional<std::vector<CatalogueSearchMatch>>> search_with_index(
    Database& db, const std::filesystem::path& file, const std::optional<std::string>& scan_id,
    const std::string& search, std::uint64_t limit) {
    using Answer = std::optional<std::vector<CatalogueSearchMatch>>;
    // The two extra bytes are the "%" on either side. A text refused here goes to the SQL
    // statement, which then decides the outcome, its pattern length error included.
    if (!is_modelled_text(search) || search.size() + 2 > MAX_LIKE_PATTERN_BYTES) return Answer();
    // One snapshot for the checks and the rows read back.
    if (auto status = db.execute("BEGIN"); !status) return std::move(status).take_error();
    // Ends the read transaction on every return. It is declared before the statement below, so
    // that statement is finalised first.
    struct EndRead {
        Database& db;
        ~EndRead() { (void)db.execute("COMMIT"); }
    } end_read{db};

    bool answerable = false;
    auto scans = scope_scans(db, scan_id, answerable);
    if (!scans) return std::move(scans).take_error();
    if (!answerable) return Answer();

    const Matcher matcher(search);
    std::vector<Candidate> found;
    if (!search_chunks(db, file, *scans, matcher, scan_id.has_value(), limit, found)) {
        // Whatever the workers had found is dropped; the caller runs the SQL statement instead.
        return Answer();
    }
    // The merged lists can hold up to `limit` candidates per worker, 800 for 8 workers at 100, so
    // they are sorted together before the cut.
    std::sort(found.begin(), found.end(), before);
    if (found.size() > limit) found.resize(limit);

    std::string sql = "SELECT ";
    sql += CATALOGUE_ENTRY_COLUMNS;
    if (!scan_id) {
        sql += ", ";
        sql += session_columns("s");
    }
    sql +=
        " FROM entries e LEFT JOIN folder_stats f ON f.scan_id = e.scan_id AND"
        " f.relative_path = e.relative_path";
    if (!scan_id) sql += " JOIN scan_sessions s ON s.id = e.scan_id";
    // The scan id is tested besides the rowid, so a rowid that now belongs to another scan finds
    // no row.
    sql += " WHERE e.rowid = ?1 AND e.scan_id = ?2";
    auto statement = db.prepare(sql);
    if (!statement) return std::move(statement).take_error();
    std::vector<CatalogueSearchMatch> matches;
    // One lookup per candidate, in sorted order, so the result needs no further sorting. At most
    // `limit` rows are read from the entries table.
    for (const Candidate& candidate : found) {
        if (auto status = statement->query(candidate.rowid, (*scans)[candidate.scan].id); !status) {
            return std::move(status).take_error();
        }
        auto more = statement->next();
        if (!more) return std::move(more).take_error();
        if (!*more) return Answer();  // the index named a row that is not there
        auto entry = row_to_entry(*statement);
        if (!entry) return std::move(entry).take_error();
        CatalogueSearchMatch match;
        match.entry = std::move(entry).value();
        // Within one scan the session stays unset here; search_one_scan already holds it and fills
        // it in.
        if (!scan_id) {
            auto session = row_to_session_at(*statement, 11);
            if (!session) return std::move(session).take_error();
            match.session = std::move(session).value();
        }
        matches.push_back(std::move(match));
    }
    return Answer(std::move(matches));
}

}  // namespace catalogue
