// The search answered from the index: every chunk of the scope scanned on several threads, the
// best candidates kept in the statements' order, and their rows read back.
#include "catalogue/search_index.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "catalogue/search_index_chunk.h"
#include "catalogue/search_index_match.h"

namespace catalogue {

namespace {

constexpr unsigned MAX_SEARCH_THREADS = 8;

struct ScopeScan {
    std::string id;
    std::int64_t generation = 0;
    std::int64_t chunks = 0;
    std::uint32_t saved_order = 0;  // 0 for the most recently saved (datetime), NULL last
};

struct Candidate {
    bool is_directory = false;
    std::uint8_t rank = 3;
    std::uint32_t saved_order = 0;
    std::uint32_t depth = 0;
    std::uint32_t length = 0;
    std::string lower;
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
    return a.tie < b.tie;
}

// The best `limit` candidates seen, as a heap with the worst on top.
class TopCandidates {
  public:
    explicit TopCandidates(std::size_t limit) : limit_(limit) {}

    // Whether a candidate with these leading keys could still enter; saves building it.
    bool may_enter(bool is_directory, std::uint8_t rank, std::uint32_t saved_order) const {
        if (heap_.size() < limit_) return true;
        const Candidate& worst = heap_.front();
        if (is_directory != worst.is_directory) return is_directory;
        if (rank != worst.rank) return rank < worst.rank;
        return saved_order <= worst.saved_order;
    }
    void offer(Candidate&& candidate) {
        if (heap_.size() < limit_) {
            heap_.push_back(std::move(candidate));
            std::push_heap(heap_.begin(), heap_.end(), before);
        } else if (before(candidate, heap_.front())) {
            std::pop_heap(heap_.begin(), heap_.end(), before);
            heap_.back() = std::move(candidate);
            std::push_heap(heap_.begin(), heap_.end(), before);
        }
    }
    std::vector<Candidate> take() { return std::move(heap_); }

  private:
    std::size_t limit_;
    std::vector<Candidate> heap_;
};

// Offers every entry of one chunk that matches; false when the chunk is not of this format.
bool search_chunk(const ChunkView& chunk, const Matcher& matcher, std::uint32_t scan,
                  std::uint32_t saved_order, std::int64_t chunk_number, bool within_one_scan,
                  TopCandidates& top) {
    if (!chunk.valid() || !chunk.offsets_in_bounds()) return false;
    const auto consider = [&](std::uint32_t i) {
        const std::string_view name = chunk.name(i);
        const std::uint8_t rank = matcher.name_rank(name);
        const bool is_directory = chunk.is_directory(i);
        if (!top.may_enter(is_directory, rank, saved_order)) return;
        Candidate candidate;
        candidate.is_directory = is_directory;
        candidate.rank = rank;
        candidate.saved_order = saved_order;
        candidate.depth = chunk.depth(i);
        candidate.length = chunk.length(i);
        candidate.lower = chunk.lower(i);
        candidate.rowid = chunk.rowid(i);
        candidate.tie = within_one_scan ? (chunk_number << 32) | i : candidate.rowid;
        candidate.scan = scan;
        top.offer(std::move(candidate));
    };
    const std::uint32_t n = chunk.count();
    const std::string_view term = matcher.literal();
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
    for (std::uint32_t k = 0; k < chunk.side_count(); ++k) {
        const std::uint32_t i = chunk.side_index(k);
        if (matcher.contains(chunk.name(i))) side_hits.push_back(i);
    }
    std::size_t next_side = 0;
    const std::string_view paths = chunk.paths();
    std::uint32_t i = 0;
    std::size_t from = 0;
    for (;;) {
        const std::size_t hit = paths.find(term, from);
        std::uint32_t record = n;
        if (hit != std::string_view::npos) {
            // The record whose path holds the hit: the first whose NUL lies past it. Hits
            // are dense for common terms, so walk forward rather than search.
            record = i;
            while (record < n && chunk.path_end(record) < hit) ++record;
        }
        while (next_side < side_hits.size() && side_hits[next_side] < record) {
            consider(side_hits[next_side++]);
        }
        if (record >= n) break;
        bool name_matched = false;
        if (next_side < side_hits.size() && side_hits[next_side] == record) {
            name_matched = true;
            ++next_side;
        }
        if (name_matched || !matcher.wildcards() || matcher.contains(chunk.path(record))) {
            consider(record);
        }
        i = record + 1;
        from = chunk.path_end(record) + 1;
    }
    return true;
}

util::Result<std::vector<ScopeScan>> scope_scans(Database& db,
                                                 const std::optional<std::string>& scan_id,
                                                 bool& answerable) {
    answerable = false;
    auto in_step = search_index_schema_in_step(db);
    if (!in_step) return std::move(in_step).take_error();
    if (!*in_step) return std::vector<ScopeScan>();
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
        if (sqlite3_column_type(stmt, 2) == SQLITE_NULL || sqlite3_column_int64(stmt, 4) != 1 ||
            sqlite3_column_int64(stmt, 5) != 1 || sqlite3_column_type(stmt, 0) != SQLITE_TEXT) {
            return std::vector<ScopeScan>();
        }
        std::optional<std::string> time;
        if (sqlite3_column_type(stmt, 1) == SQLITE_TEXT) {
            time = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        }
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
    std::vector<ChunkWork> work;
    for (std::uint32_t s = 0; s < scans.size(); ++s) {
        for (std::int64_t c = 0; c < scans[s].chunks; ++c) work.push_back({s, c});
    }
    if (work.empty()) return true;
    const unsigned threads =
        std::max(1u, std::min({std::thread::hardware_concurrency(), MAX_SEARCH_THREADS,
                               static_cast<unsigned>(work.size())}));
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex found_lock;
    // The calling thread reads on the caller's connection, the others on one each.
    const auto worker = [&](Database* shared) {
        try {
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
            for (std::size_t k = next++; k < work.size() && !failed; k = next++) {
                const ScopeScan& scan = scans[work[k].scan];
                if (!select->query(scan.id, work[k].chunk)) {
                    failed = true;
                    break;
                }
                auto row = select->next();
                sqlite3_stmt* stmt = select->handle();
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
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker, nullptr);
    worker(&own);
    for (std::thread& thread : pool) thread.join();
    return !failed;
}

}  // namespace

util::Result<std::optional<std::vector<CatalogueSearchMatch>>> search_with_index(
    Database& db, const std::filesystem::path& file, const std::optional<std::string>& scan_id,
    const std::string& search, std::uint64_t limit) {
    using Answer = std::optional<std::vector<CatalogueSearchMatch>>;
    if (!is_modelled_text(search) || search.size() + 2 > MAX_LIKE_PATTERN_BYTES) return Answer();
    // One snapshot for the checks and the rows read back.
    if (auto status = db.execute("BEGIN"); !status) return std::move(status).take_error();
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
        return Answer();
    }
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
    sql += " WHERE e.rowid = ?1 AND e.scan_id = ?2";
    auto statement = db.prepare(sql);
    if (!statement) return std::move(statement).take_error();
    std::vector<CatalogueSearchMatch> matches;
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
