// Cross-drive groups over catalogues of millions of entries. Rows come largest first and the
// size is part of the duplicate key, so candidates of one key always lie in one run of equal
// sizes: only the current run is held (its texts side by side in one reused buffer, its scan id
// and root path shared through a drive index), keys are built only for runs of two or more and
// dropped with the run, and only the texts of the groups found are kept, in a chunked arena.
#include "catalogue/cross_drive.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "catalogue/categories.h"
#include "catalogue/connection.h"
#include "catalogue/unicode_text.h"
#include "scanner/scan_paths.h"
#include "util/json_text.h"
#include "util/text_hash.h"

namespace catalogue {

namespace {

// Also sets the waste: texts above a quarter of it (262144 bytes) go elsewhere, so a chunk given
// up for want of room has less than a quarter left unused.
constexpr std::size_t ARENA_CHUNK = 1 << 20;

// Bump allocation without single frees: everything goes when the arena does. The vectors may grow
// and move their pointers, but the buffers those own stay put, so views into them hold.
class TextArena {
  public:
    // Room for `size` bytes that stay where they are for the arena's life.
    char* reserve(std::size_t size) {
        // A large text gets a buffer of its own in a separate list, so `chunks_.back()` stays the
        // chunk that `used_` measures and later small texts go on filling it.
        if (size > ARENA_CHUNK / 4) {
            large_.emplace_back(std::make_unique<char[]>(size));
            return large_.back().get();
        }
        // With 1048000 bytes used, a text of 600 would end at 1048600, past 1048576, and opens a
        // new chunk; one of 576 still fits exactly.
        if (chunks_.empty() || used_ + size > ARENA_CHUNK) {
            chunks_.emplace_back(std::make_unique<char[]>(ARENA_CHUNK));
            used_ = 0;
        }
        char* at = chunks_.back().get() + used_;
        used_ += size;
        return at;
    }

  private:
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::vector<std::unique_ptr<char[]>> large_;
    // Bytes handed out of the last chunk; earlier chunks are not filled any further.
    std::size_t used_ = 0;
};

// One per scan id and root path met. The lower-cased name is worked out once here because the
// member sort compares it over and over.
struct Drive {
    std::string scan_id;
    std::string root_path;
    std::string drive_name;
    std::string lower_drive_name;
    bool is_connected = false;
};

// What the groups' views point into (drives, group names, member paths); never moved once
// grouping starts.
struct CandidateTexts {
    TextArena arena;
    // A deque because drives are still added while finished groups already hold views into earlier
    // ones: `push_back` leaves existing elements in place, where a vector would move them, short
    // strings and all.
    std::deque<Drive> drives;
};

// Tells a null column from an empty text, whose size is 0; SQLite's texts are far shorter than
// this value.
constexpr std::uint32_t ABSENT = std::numeric_limits<std::uint32_t>::max();

// name, relative path, extension, modification time, in this order at `offset` in the run's
// texts; `texts` is set from it when the run is complete.
struct Candidate {
    const char* texts = nullptr;
    std::size_t offset = 0;
    std::uint64_t size_bytes = 0;
    std::uint32_t name_size = 0;
    std::uint32_t path_size = 0;
    std::uint32_t extension_size = ABSENT;
    std::uint32_t modified_size = ABSENT;
    std::uint32_t drive = 0;

    std::string_view name() const { return {texts, name_size}; }
    std::string_view relative_path() const { return {texts + name_size, path_size}; }
    std::optional<std::string_view> extension() const {
        if (extension_size == ABSENT) return std::nullopt;
        return std::string_view(texts + name_size + path_size, extension_size);
    }
    std::optional<std::string_view> modified_at() const {
        if (modified_size == ABSENT) return std::nullopt;
        // An absent extension took no room in the buffer. Sizes 5, 7 and 3 put the time at byte
        // 15; without the extension it starts at 12.
        const std::size_t before =
            name_size + path_size + (extension_size == ABSENT ? 0 : extension_size);
        return std::string_view(texts + before, modified_size);
    }
};

// The last component as a path library sees it: trailing "/" and "." components do not count,
// and ".." or a bare root is no name.
std::optional<std::string_view> last_component(std::string_view path) {
    // Loops because dropping a "." can bare another slash: "/mnt/disk/./" becomes "/mnt/disk/.",
    // then "/mnt/disk/", then "/mnt/disk".
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        // Takes off the dot alone, so "/." turns into "/" and ends up as no name.
        if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
            path.remove_suffix(1);
            continue;
        }
        break;
    }
    const auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == ".." || name == ".") return std::nullopt;
    return name;
}

// Reads a text column strictly, in the wording of the catalogue's row reader.
struct ColumnReader {
    sqlite3_stmt* stmt;
    // The first failure, kept until the caller looks; later reads do not replace it.
    std::optional<std::string> error;

    // The view points into SQLite's own memory and lasts until the statement steps again. A wrong
    // type gives an empty view, not nullopt, so with `null_allowed` false the result can be
    // dereferenced before `error` is checked.
    std::optional<std::string_view> text(int column, bool null_allowed) {
        const int type = sqlite3_column_type(stmt, column);
        if (type == SQLITE_NULL && null_allowed) return std::nullopt;
        if (type != SQLITE_TEXT) {
            fail_at(column, type);
            return std::string_view();
        }
        // The text is fetched before its byte count, so that the count is that of the UTF-8 form;
        // taking the length from SQLite also keeps text after an embedded zero byte.
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return std::string_view(data != nullptr ? data : "",
                                static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
    }
    std::uint64_t u64(int column) {
        const int type = sqlite3_column_type(stmt, column);
        if (type != SQLITE_INTEGER) {
            fail_at(column, type);
            return 0;
        }
        // The query's `size_bytes > 0` keeps negative numbers out, so the cast does not change the
        // value.
        return static_cast<std::uint64_t>(sqlite3_column_int64(stmt, column));
    }
    void fail_at(int column, int type) {
        if (error) return;
        // Indexed by SQLite's type codes, 1 to 5; the empty first entry fills index 0. A null in
        // column 0 reads "Invalid column type Null at index 0".
        const char* kinds[] = {"", "Integer", "Real", "Text", "Blob", "Null"};
        const char* name = sqlite3_column_name(stmt, column);
        error = std::string("Invalid column type ") + kinds[type >= 1 && type <= 5 ? type : 5] +
                " at index " + std::to_string(column) + " (" + (name != nullptr ? name : "?") + ")";
    }
};

// Links followed: a link to a mounted drive counts as that drive.
bool root_is_reachable(const std::string& root_path) {
    // The error_code form does not throw; a path whose metadata cannot be read, for want of
    // permission for example, counts as unreachable like a missing one.
    std::error_code ec;
    const auto status = std::filesystem::status(root_path, ec);
    return !ec && status.type() != std::filesystem::file_type::not_found;
}

// Copies a text out of the run's buffer, which is emptied when the run closes, into memory that
// lives as long as the result.
std::string_view keep(TextArena& arena, std::string_view text) {
    char* at = arena.reserve(text.size());
    std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
}

// `members` are indexes into the run, in row order until `build_group` sorts them; `first` is kept
// apart because that sort may move the first row away from the front.
struct Accumulator {
    std::string key;
    std::uint32_t first = 0;  // index in the run
    std::vector<std::uint32_t> members;
};

// The lower-cased name serves the tie-break of the final sort and is dropped when the groups are
// handed out.
struct RankedGroup {
    CatalogueCrossDriveDuplicateGroup group;
    std::string lower_name;
};

// One run of candidates of equal size, grouped by key when it closes.
class RunGrouper {
  public:
    explicit RunGrouper(CandidateTexts& texts) : texts_(texts) {}

    // Relies on rows ordered by size: equal sizes that came apart would fall into separate runs
    // and never meet. The texts are copied here because the views die when the statement steps on.
    void add(Candidate candidate, std::string_view name, std::string_view path,
             std::optional<std::string_view> extension, std::optional<std::string_view> modified) {
        // Before the offset is taken, because closing empties the buffer that the offset counts
        // in.
        if (!run_.empty() && run_.back().size_bytes != candidate.size_bytes) close_run();
        // An offset, not a pointer: the appends that follow may move the buffer.
        candidate.offset = run_texts_.size();
        run_texts_.append(name);
        run_texts_.append(path);
        if (extension) run_texts_.append(*extension);
        if (modified) run_texts_.append(*modified);
        run_.push_back(candidate);
    }

    // The last run has no row of another size after it to close it. The groups are moved out, so
    // this is called once, at the end.
    std::vector<RankedGroup> finish() {
        close_run();
        return std::move(ranked_);
    }

  private:
    void close_run() {
        if (run_.size() >= 2) group_run();
        run_.clear();
        run_texts_.clear();
    }

    void group_run() {
        // Nothing is appended until the run is cleared, so pointers into the buffer now hold, and
        // the candidates' accessors may be used from here on.
        for (Candidate& candidate : run_) candidate.texts = run_texts_.data() + candidate.offset;
        std::unordered_map<std::string, std::size_t, util::TextHash, std::equal_to<>> keys;
        std::vector<Accumulator> accumulators;
        // Keys K, L, K give two accumulators, K with members 0 and 2 and L with member 1. The map
        // stores positions because the vector may move its elements as it grows.
        for (std::size_t i = 0; i < run_.size(); ++i) {
            const Candidate& candidate = run_[i];
            auto key = duplicate_metadata_key(false, candidate.size_bytes, candidate.name(),
                                              candidate.extension(), candidate.modified_at());
            // A candidate without a key joins no group.
            if (!key) continue;
            // The map takes a copy of the key, which leaves `*key` whole to be moved into the
            // accumulator.
            auto [found, inserted] = keys.try_emplace(*key, accumulators.size());
            if (inserted) {
                Accumulator accumulator;
                accumulator.key = std::move(*key);
                accumulator.first = static_cast<std::uint32_t>(i);
                accumulators.push_back(std::move(accumulator));
            }
            accumulators[found->second].members.push_back(static_cast<std::uint32_t>(i));
        }
        // In order of first appearance, not the map's order, so that groups the final sort finds
        // equal keep a repeatable order.
        for (Accumulator& accumulator : accumulators) build_group(accumulator);
    }

    void build_group(Accumulator& accumulator) {
        if (accumulator.members.size() < 2) return;
        const auto& drives = texts_.drives;
        std::vector<std::uint32_t> scans;
        for (std::uint32_t index : accumulator.members) scans.push_back(run_[index].drive);
        // Counts distinct drives: 3, 1, 3 sorts to 1, 3, 3 and gives 2. Two copies on one drive
        // give 1, and the group is dropped.
        std::sort(scans.begin(), scans.end());
        const auto drive_count =
            static_cast<std::uint64_t>(std::unique(scans.begin(), scans.end()) - scans.begin());
        if (drive_count < 2) return;

        // Stable, so members with equal lower-cased drive names and equal paths stay in row order.
        std::stable_sort(accumulator.members.begin(), accumulator.members.end(),
                         [&](std::uint32_t a, std::uint32_t b) {
                             const Candidate& left = run_[a];
                             const Candidate& right = run_[b];
                             const int names = drives[left.drive].lower_drive_name.compare(
                                 drives[right.drive].lower_drive_name);
                             if (names != 0) return names < 0;
                             return left.relative_path() < right.relative_path();
                         });
        // The group's name comes from the first row met, whichever member the sort has put in
        // front.
        const Candidate& first = run_[accumulator.first];
        RankedGroup ranked;
        CatalogueCrossDriveDuplicateGroup& group = ranked.group;
        group.count = accumulator.members.size();
        group.drive_count = drive_count;
        group.key = std::move(accumulator.key);
        group.name = keep(texts_.arena, first.name());
        group.size_bytes = first.size_bytes;
        group.wasted_bytes = cross_drive_wasted_bytes(group.size_bytes, group.count);
        group.members.reserve(accumulator.members.size());
        for (std::uint32_t index : accumulator.members) {
            const Candidate& candidate = run_[index];
            const Drive& drive = drives[candidate.drive];
            // Scan id, drive name and root path are views into the shared drive; the relative path
            // alone is copied for each member.
            group.members.push_back({drive.scan_id, drive.drive_name, drive.root_path,
                                     keep(texts_.arena, candidate.relative_path()),
                                     drive.is_connected});
        }
        ranked.lower_name = unicode_lower(group.name);
        ranked_.push_back(std::move(ranked));
    }

    CandidateTexts& texts_;
    std::vector<Candidate> run_;
    std::string run_texts_;
    std::vector<RankedGroup> ranked_;
};

// Streams the candidates, largest first, through the run grouper.
util::Result<std::vector<RankedGroup>> group_candidates(Database& db, CandidateTexts& texts,
                                                        const std::atomic<bool>* stop) {
    auto statement = db.prepare(CROSS_DRIVE_CANDIDATES_SQL);
    if (!statement) return std::move(statement).take_error();
    RunGrouper grouper(texts);
    // Hash and comparison accept a string_view, so looking up a row's scan id or root path
    // allocates nothing; a string is made when an entry is added.
    std::unordered_map<std::string, std::uint32_t, util::TextHash, std::equal_to<>> drive_of_scan;
    std::unordered_map<std::string, bool, util::TextHash, std::equal_to<>> connected_by_root;
    ColumnReader row{statement->handle(), std::nullopt};
    // Larger than any SQLite integer, so the first row counts as a new size and `stop` is checked
    // there too.
    std::uint64_t last_size = std::numeric_limits<std::uint64_t>::max();
    for (;;) {
        auto more = statement->next();
        if (!more) return std::move(more).take_error();
        if (!*more) break;
        const std::string_view name = *row.text(0, false);
        const std::string_view path = *row.text(1, false);
        const std::optional<std::string_view> extension = row.text(2, true);
        const std::uint64_t size = row.u64(3);
        const std::optional<std::string_view> modified = row.text(4, true);
        const std::string_view scan_id = *row.text(5, false);
        const std::string_view root_path = *row.text(6, false);
        // One check covers all the columns read above; nothing of a bad row reaches the grouper.
        if (row.error) return util::fail(database_error(*row.error));
        // Looked at when the size changes, so a long run of equal sizes is read to its end first.
        // Relaxed order is enough, as the flag guards no other data. The groups found so far are
        // discarded.
        if (stop != nullptr && size != last_size && stop->load(std::memory_order_relaxed)) {
            return util::fail(CROSS_DRIVE_STOPPED);
        }
        last_size = size;

        auto found = drive_of_scan.find(scan_id);
        // A scan id that comes with another root path gets a new drive. The earlier one stays in
        // the deque, because candidates hold its index and groups may hold views into it.
        if (found == drive_of_scan.end() || texts.drives[found->second].root_path != root_path) {
            Drive drive;
            drive.scan_id = std::string(scan_id);
            drive.root_path = std::string(root_path);
            drive.drive_name = cross_drive_name(root_path);
            drive.lower_drive_name = unicode_lower(drive.drive_name);
            auto connected = connected_by_root.find(root_path);
            if (connected == connected_by_root.end()) {
                connected =
                    connected_by_root.emplace(drive.root_path, root_is_reachable(drive.root_path))
                        .first;
            }
            drive.is_connected = connected->second;
            texts.drives.push_back(std::move(drive));
            const auto index = static_cast<std::uint32_t>(texts.drives.size() - 1);
            found = drive_of_scan.insert_or_assign(std::string(scan_id), index).first;
        }

        Candidate candidate;
        candidate.size_bytes = size;
        candidate.drive = found->second;
        candidate.name_size = static_cast<std::uint32_t>(name.size());
        candidate.path_size = static_cast<std::uint32_t>(path.size());
        if (extension) candidate.extension_size = static_cast<std::uint32_t>(extension->size());
        if (modified) candidate.modified_size = static_cast<std::uint32_t>(modified->size());
        // Must come before the next step of the statement, which invalidates the views passed
        // here.
        grouper.add(candidate, name, path, extension, modified);
    }
    return grouper.finish();
}

void write_member(std::string& out, const CatalogueCrossDriveDuplicateMember& member) {
    out += "{\"scanId\":";
    util::append_json_string(out, member.scan_id);
    out += ",\"driveName\":";
    util::append_json_string(out, member.drive_name);
    out += ",\"rootPath\":";
    util::append_json_string(out, member.root_path);
    out += ",\"relativePath\":";
    util::append_json_string(out, member.relative_path);
    out += ",\"isDriveConnected\":";
    out += member.is_drive_connected ? "true" : "false";
    out += '}';
}

}  // namespace

void write_json(std::string& out, const CatalogueCrossDriveDuplicateGroup& value) {
    out += "{\"count\":";
    util::append_json_number(out, value.count);
    out += ",\"driveCount\":";
    util::append_json_number(out, value.drive_count);
    out += ",\"key\":";
    util::append_json_string(out, value.key);
    out += ",\"members\":[";
    for (std::size_t i = 0; i < value.members.size(); ++i) {
        if (i > 0) out += ',';
        write_member(out, value.members[i]);
    }
    out += "],\"name\":";
    util::append_json_string(out, value.name);
    out += ",\"sizeBytes\":";
    util::append_json_number(out, value.size_bytes);
    out += ",\"wastedBytes\":";
    util::append_json_number(out, value.wasted_bytes);
    out += '}';
}

// No groups give "[]". The names and paths are read through views, so `value.texts` must still be
// held while this runs.
void write_json(std::string& out, const CrossDriveDuplicateGroups& value) {
    out += '[';
    for (std::size_t i = 0; i < value.groups.size(); ++i) {
        if (i > 0) out += ',';
        write_json(out, value.groups[i]);
    }
    out += ']';
}

std::string cross_drive_name(std::string_view root_path) {
    const auto name = last_component(root_path);
    // Trimming serves the test alone: a name with spaces around it is returned with them.
    // "/media/usb/" gives "usb", and "/" gives "/".
    if (name && scanner::is_valid_utf8(*name) && !trim_white_space(*name).empty())
        return std::string(*name);
    return std::string(root_path);
}

std::uint64_t cross_drive_wasted_bytes(std::uint64_t size_bytes, std::uint64_t count) {
    // Also keeps `count - 1` from wrapping round to the largest number when the count is 0.
    if (count < 2) return 0;
    std::uint64_t wasted = 0;
    // True on overflow: 2^63 bytes in 3 copies would be 2^64, which wraps to 0 and would rank the
    // group last instead of first.
    if (__builtin_mul_overflow(size_bytes, count - 1, &wasted)) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return wasted;
}

std::uint64_t effective_cross_drive_limit(std::uint64_t limit) {
    // The largest number stands for no limit, so the caller's single size comparison covers this
    // case: 0 keeps all groups, 40 keeps 40, 250 keeps 100.
    if (limit == 0) return std::numeric_limits<std::uint64_t>::max();
    return limit > 100 ? 100 : limit;
}

util::Result<CrossDriveDuplicateGroups> list_cross_drive_duplicate_groups(
    const std::filesystem::path& app_data_dir, std::uint64_t limit, const std::atomic<bool>* stop) {
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    // On the heap from the start, so its address stays the same when ownership passes to the
    // result and the groups' views remain valid.
    auto texts = std::make_shared<CandidateTexts>();
    auto ranked = group_candidates(*db, *texts, stop);
    if (!ranked) return std::move(ranked).take_error();
    const std::uint64_t effective = effective_cross_drive_limit(limit);

    // Stable: on equal waste and name, the larger files stay first, as they were met first. Two
    // copies of 1000 bytes and three of 500 both waste 1000, and the pair comes first.
    std::stable_sort(ranked->begin(), ranked->end(),
                     [](const RankedGroup& a, const RankedGroup& b) {
                         if (a.group.wasted_bytes != b.group.wasted_bytes) {
                             return a.group.wasted_bytes > b.group.wasted_bytes;
                         }
                         return a.lower_name < b.lower_name;
                     });
    // Cut after sorting, so the groups that waste most are the ones kept; the limit shortens the
    // answer, not the walk over the entries.
    if (ranked->size() > effective) ranked->resize(static_cast<std::size_t>(effective));

    CrossDriveDuplicateGroups result;
    result.groups.reserve(ranked->size());
    for (RankedGroup& group : *ranked) result.groups.push_back(std::move(group.group));
    // Held as `shared_ptr<const void>`, which still destroys the texts by their real type; a
    // copied group is valid no longer than some holder of this pointer.
    result.texts = std::move(texts);
    return result;
}

}  // namespace catalogue
