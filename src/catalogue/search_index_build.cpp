// The search index's builder: a scan's rows folded, sorted into the visit order and encoded as
// chunks.
#include "catalogue/search_index.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>

#include "catalogue/search_index_chunk.h"
#include "catalogue/search_index_match.h"
#include "catalogue/unicode_text.h"

namespace catalogue {

// Only capacity is set aside here; a scan with longer texts still fits, as both buffers grow when
// `add` needs it.
void SearchIndexBuilder::reserve(std::size_t entries) {
    records_.reserve(entries);
    texts_.reserve(entries * 72);
}

// Copies one row into `texts_` and notes where its parts lie; offsets are used rather than
// pointers because the buffer moves as it grows. All rows must be added before `encode`, which
// runs once and then drops them. A single refused row ends collection for the whole scan, so later
// calls return at once.
void SearchIndexBuilder::add(const SearchSource& source) {
    if (!indexable_) return;
    // A chunk keeps the directory mark as one flag bit, so a stored value other than 0 or 1 could
    // not be told apart again.
    if ((source.is_directory != 0 && source.is_directory != 1) ||
        !is_modelled_text(source.relative_path) || !is_modelled_text(source.file_name)) {
        indexable_ = false;
        return;
    }
    Record record;
    record.rowid = source.rowid;
    record.is_directory = source.is_directory == 1;
    // Length and depth are taken from the path as stored, before folding, since folding may change
    // the number of characters.
    const std::uint64_t length = character_count(source.relative_path);
    const std::uint64_t depth = static_cast<std::uint64_t>(
        std::count(source.relative_path.begin(), source.relative_path.end(), '/'));
    if (length > std::numeric_limits<std::uint32_t>::max() || depth > 0xFFFF) {
        indexable_ = false;
        return;
    }
    record.length = static_cast<std::uint32_t>(length);
    record.depth = static_cast<std::uint32_t>(depth);

    record.path = texts_.size();
    append_folded(texts_, source.relative_path);
    record.path_bytes = static_cast<std::uint32_t>(texts_.size() - record.path);
    // The folded name is appended first and then compared with the end of the folded path. With
    // "Docs/A.TXT" and "A.TXT" the path folds to 10 bytes and the name to 5, so the name becomes
    // offset 5 within the path and its own copy is cut off again. Both views point into `texts_`
    // and must not be used once it grows.
    const std::size_t name_at = texts_.size();
    append_folded(texts_, source.file_name);
    const std::string_view name(texts_.data() + name_at, texts_.size() - name_at);
    const std::string_view path(texts_.data() + record.path, record.path_bytes);
    if (name.size() <= path.size() && path.substr(path.size() - name.size()) == name) {
        record.name = record.path + path.size() - name.size();
        record.name_bytes = static_cast<std::uint32_t>(name.size());
        texts_.resize(name_at);
    } else {
        record.name = name_at;
        record.name_bytes = static_cast<std::uint32_t>(name.size());
    }
    // For an ASCII name, folding and ASCII lowering give the same bytes, so one copy serves both.
    if (is_ascii(source.file_name)) {
        record.lower = record.name;
        record.lower_bytes = record.name_bytes;
    } else {
        record.lower = texts_.size();
        texts_ += ascii_lower(source.file_name);
        record.lower_bytes = static_cast<std::uint32_t>(texts_.size() - record.lower);
    }
    // The extension is kept byte for byte because it serves only as a sort key; `encode` writes
    // none of it into the chunks. A missing extension stays distinct from an empty one, which
    // sorts after it.
    if (source.extension) {
        record.has_extension = true;
        record.extension = texts_.size();
        texts_ += *source.extension;
        record.extension_bytes = static_cast<std::uint32_t>(source.extension->size());
    }
    // The chunk's name length column is 16 bits wide.
    if (record.name_bytes > 0xFFFF) {
        indexable_ = false;
        return;
    }
    records_.push_back(record);
}

void SearchIndexBuilder::encode() {
    if (encoded_) return;
    encoded_ = true;
    // The within-one-scan visit order: extension (NULL first, bytes), then rowid.
    const auto extension_of = [this](const Record& r) {
        return std::string_view(texts_.data() + r.extension, r.extension_bytes);
    };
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
    // 40000 rows, for example, give chunks of 16384, 16384 and 7232 entries. No rows give no chunk
    // at all.
    for (std::size_t first = 0; first < records_.size() && indexable_; first += CHUNK_ENTRIES) {
        const std::size_t end = std::min(records_.size(), first + CHUNK_ENTRIES);
        const auto n = static_cast<std::uint32_t>(end - first);
        ChunkHeader header;
        header.count = n;
        header.rowid_base = records_[first].rowid;
        // Rows are ordered by extension first, so the lowest rowid can sit anywhere in the chunk.
        // Rowids 12, 5 and 9 give base 5 and deltas 7, 0 and 4, which keeps every delta
        // non-negative.
        for (std::size_t i = first; i < end; ++i) {
            header.rowid_base = std::min(header.rowid_base, records_[i].rowid);
        }
        texts.clear();
        side.clear();
        std::vector<std::uint32_t> path_end(n);
        // `path_end` holds the position of each path's NUL: "a/b" and "c" give 3 and 5, with 6
        // bytes in all. The next path starts one past the previous end.
        for (std::uint32_t i = 0; i < n; ++i) {
            const Record& r = records_[first + i];
            texts.append(texts_, r.path, r.path_bytes);
            path_end[i] = static_cast<std::uint32_t>(texts.size());
            texts += '\0';
        }
        // Taken before any side text is appended, so a scan over the paths does not run into
        // separately stored names.
        header.paths_bytes = static_cast<std::uint32_t>(texts.size());
        for (std::uint32_t i = 0; i < n; ++i) {
            const Record& r = records_[first + i];
            // A side entry is needed when the name is not the path's tail or its lowered form has
            // its own copy. Entries are added in ascending index order, which the reader's binary
            // search depends on.
            const bool name_is_tail = r.name + r.name_bytes == r.path + r.path_bytes;
            if (name_is_tail && r.lower == r.name) continue;
            SideEntry entry{i, 0, r.name_bytes, 0, r.lower_bytes};
            if (name_is_tail) {
                // The builder's offsets mean nothing inside the chunk, so the tail is located
                // again by counting back from the path's new end.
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
        // Offsets within a chunk are 32-bit; a chunk whose texts pass half that range gives up the
        // index for the whole scan.
        if (texts.size() > std::numeric_limits<std::uint32_t>::max() / 2) {
            indexable_ = false;
            break;
        }
        header.text_bytes = static_cast<std::uint32_t>(texts.size());
        header.side_count = static_cast<std::uint32_t>(side.size());
        std::string& data = chunks_.emplace_back();
        // The columns must follow in exactly the order and widths from which `ChunkView` computes
        // its offsets, as the chunk stores no column positions.
        put(data, header);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::int64_t delta = records_[first + i].rowid - header.rowid_base;
            // The loop still finishes this chunk, but all chunks are discarded below, so the
            // truncated delta is never stored.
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
    if (!indexable_) chunks_.clear();
    records_ = {};
    texts_ = {};
}

// Old chunks go first, then the new ones are inserted, then the state row is replaced. A scan that
// cannot be indexed still gets its state row, with no chunks and `indexable` 0. The chunks are
// used up on the way, so a builder serves one write.
util::Status SearchIndexBuilder::write(Database& db, const std::string& scan_id,
                                       const std::string& saved_at, std::int64_t rowid_offset) {
    encode();
    {
        auto remove = db.prepare("DELETE FROM entry_search_chunks WHERE scan_id = ?1;");
        if (!remove) return std::move(remove).take_error();
        if (auto status = remove->run(scan_id); !status) return status;
    }
    static thread_local std::mt19937_64 random{std::random_device{}()};
    // The shift keeps the number within 63 bits, so it is never negative as an SQLite integer. The
    // same value goes into the state row and each chunk, tying them to one write.
    const auto generation = static_cast<std::int64_t>(random() >> 1);
    std::int64_t chunks = 0;
    if (indexable_) {
        auto insert = db.prepare(
            "INSERT INTO entry_search_chunks (scan_id, chunk, generation, data) "
            "VALUES (?1, ?2, ?3, ?4)");
        if (!insert) return std::move(insert).take_error();
        for (std::string& data : chunks_) {
            if (rowid_offset != 0) {
                // Deltas are relative to the base: only the base moves.
                std::int64_t base = 0;
                // With base 1 and offset 500 the base becomes 501, and an entry with delta 7 reads
                // as rowid 508. The bytes are copied because the string promises no alignment for
                // the header.
                std::memcpy(&base, data.data() + offsetof(ChunkHeader, rowid_base), sizeof base);
                base += rowid_offset;
                std::memcpy(data.data() + offsetof(ChunkHeader, rowid_base), &base, sizeof base);
            }
            sqlite3_stmt* stmt = insert->handle();
            sqlite3_reset(stmt);
            sqlite3_bind_text(stmt, 1, scan_id.data(), static_cast<int>(scan_id.size()),
                              SQLITE_STATIC);
            sqlite3_bind_int64(stmt, 2, chunks);
            sqlite3_bind_int64(stmt, 3, generation);
            // SQLITE_STATIC makes SQLite read the string's own bytes, so the chunk may be released
            // only after the step and reset. Releasing each one at once lets memory shrink as the
            // write proceeds.
            sqlite3_bind_blob64(stmt, 4, data.data(), data.size(), SQLITE_STATIC);
            if (sqlite3_step(stmt) != SQLITE_DONE) {
                return util::fail(engine_error(db.handle()));
            }
            sqlite3_reset(stmt);
            data = std::string();
            ++chunks;
        }
    }
    chunks_.clear();
    auto state = db.prepare(
        "INSERT OR REPLACE INTO entry_search_scans (scan_id, saved_at, generation, chunks, "
        "indexable) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!state) return std::move(state).take_error();
    return state->run(scan_id, saved_at, generation, chunks, indexable_);
}

}  // namespace catalogue
