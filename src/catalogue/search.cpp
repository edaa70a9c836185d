// Search: the query is trimmed and lower-cased with the full Unicode mapping; the stored names
// and paths go through the same mapping inside SQL (`unicode_fold`, registered on the search's
// connection), so "É" finds "é" and "É" alike; SQLite's LIKE and NOCASE fold only A to Z. The
// function passes ASCII text through untouched (LIKE and NOCASE fold it), so the pass over every
// row costs one byte scan per text and no allocation unless a text holds non-ASCII bytes.
#include "catalogue/search.h"
#include "catalogue/collect_rows.h"

#include <sqlite3.h>

#include <string_view>
#include <utility>

#include "catalogue/connection.h"
#include "catalogue/reads.h"
#include "catalogue/search_index.h"
#include "catalogue/unicode_text.h"

namespace catalogue {

namespace {

// ASCII letters are left to LIKE and NOCASE, which already fold them.
bool needs_folding(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

// Text with non-ASCII bytes is lower-cased into a new string. A value of any other type, NULL
// included, goes back as it came, so a NULL name stays NULL through the LIKE tests and does not
// match on them.
void unicode_fold_sql(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_value(context, argv[0]);
        return;
    }
    // The pointer is fetched before the byte count because sqlite3_value_text may convert the
    // value, and the count has to describe the converted bytes.
    const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string_view text(data != nullptr ? data : "",
                                static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
    if (!needs_folding(text)) {
        sqlite3_result_value(context, argv[0]);
        return;
    }
    const std::string folded = unicode_lower(text);
    // SQLITE_TRANSIENT makes SQLite take its own copy during the call; `folded` is destroyed on
    // return.
    sqlite3_result_text64(context, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// The left join keeps entries that have no folder_stats row; their f columns read as NULL.
constexpr std::string_view ENTRY_FROM =
    " FROM entries e LEFT JOIN folder_stats f"
    " ON f.scan_id = e.scan_id AND f.relative_path = e.relative_path";

// Depth (number of "/"), path length, then SQLite's lower() of the name.
constexpr std::string_view PATH_KEYS =
    "(length(e.relative_path) - length(replace(e.relative_path, '/', ''))) ASC, "
    "length(e.relative_path) ASC, lower(e.file_name) ASC";

// The match rank over the parameters: ?C contains, ?S search text, ?P prefix.
std::string rank_expression(std::string_view search, std::string_view prefix,
                            std::string_view contains) {
    // The arms are tried in order and the first hit wins. For the search text "a_b", the name
    // "a_b" gives 0 because "=" knows no wildcards, "axb" gives 1 because "_" stands for the x,
    // "xaxb" gives 2, and a row that matched on its path alone gives 3. Matcher::name_rank has to
    // give the same numbers.
    std::string sql = "CASE WHEN unicode_fold(e.file_name) = ";
    sql += search;
    sql += " COLLATE NOCASE THEN 0 WHEN unicode_fold(e.file_name) LIKE ";
    sql += prefix;
    sql += " THEN 1 WHEN unicode_fold(e.file_name) LIKE ";
    sql += contains;
    sql += " THEN 2 ELSE 3 END";
    return sql;
}

}  // namespace

util::Status register_unicode_fold(Database& db) {
    // A registered function belongs to one connection, so this must run before a statement naming
    // unicode_fold is prepared there. SQLITE_DETERMINISTIC promises SQLite the same output for the
    // same input.
    const int rc = sqlite3_create_function_v2(db.handle(), "unicode_fold", 1,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                              nullptr, unicode_fold_sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return util::fail(engine_error(db.handle()));
    return {};
}

std::string search_statement_sql(bool within_one_scan) {
    // Within one scan the scan id is ?1 and the texts and the limit follow it.
    const std::string_view contains = within_one_scan ? "?2" : "?1";
    std::string sql = "SELECT ";
    sql += CATALOGUE_ENTRY_COLUMNS;
    if (!within_one_scan) {
        // The session columns come after the entry's, and search_all_scans reads them from column
        // 11 on. A change to the number of entry columns has to move that index too.
        sql += ", ";
        sql += session_columns("s");
    }
    sql += ENTRY_FROM;
    if (within_one_scan) {
        sql += " WHERE e.scan_id = ?1";
        sql += SESSION_STILL_SAVED;
        sql += " AND";
    } else {
        sql += " JOIN scan_sessions s ON s.id = e.scan_id WHERE";
    }
    // The row with the path "." is left out of both forms. Name and path tests share one pattern
    // parameter, so a single binding serves both.
    sql += " e.relative_path <> '.' AND (unicode_fold(e.file_name) LIKE ";
    sql += contains;
    sql += " OR unicode_fold(e.relative_path) LIKE ";
    sql += contains;
    sql += ") ORDER BY e.is_directory DESC, ";
    sql += within_one_scan ? rank_expression("?3", "?4", contains)
                           : rank_expression("?2", "?3", contains);
    sql += within_one_scan ? " ASC, " : " ASC, datetime(s.saved_at) DESC, ";
    sql += PATH_KEYS;
    sql += within_one_scan ? " LIMIT ?5" : " LIMIT ?4";
    return sql;
}

namespace {

util::Result<std::vector<CatalogueSearchMatch>> search_all_scans(
    Database& db, const std::filesystem::path& file, const std::string& contains,
    const std::string& search, const std::string& prefix, std::uint64_t limit) {
    // Two layers come back: an error ends the search, while an empty optional means the index
    // cannot answer and the statement below takes over.
    auto indexed = search_with_index(db, file, std::nullopt, search, limit);
    if (!indexed) return std::move(indexed).take_error();
    if (*indexed) return std::move(**indexed);
    auto statement = db.prepare(search_statement_sql(false));
    if (!statement) return std::move(statement).take_error();
    if (auto status = statement->query(contains, search, prefix, limit); !status) {
        return std::move(status).take_error();
    }
    return collect_rows<CatalogueSearchMatch>(
        *statement, [](const Statement& row) -> util::Result<CatalogueSearchMatch> {
            auto entry = row_to_entry(row);
            if (!entry) return std::move(entry).take_error();
            auto session = row_to_session_at(row, 11);
            if (!session) return std::move(session).take_error();
            return CatalogueSearchMatch{std::move(entry).value(), std::move(session).value()};
        });
}

util::Result<std::vector<CatalogueSearchMatch>> search_one_scan(
    Database& db, const std::filesystem::path& file, const std::string& scan_id,
    const std::string& contains, const std::string& search, const std::string& prefix,
    std::uint64_t limit) {
    // The session is read first, so an unknown scan id gives an empty list rather than an error,
    // and one lookup serves every match.
    auto session = session_by_id(db, scan_id);
    if (!session) return std::move(session).take_error();
    if (!session->has_value()) return std::vector<CatalogueSearchMatch>();
    const CatalogueScanSession& found = **session;
    auto indexed = search_with_index(db, file, scan_id, search, limit);
    if (!indexed) return std::move(indexed).take_error();
    if (*indexed) {
        // For a search within one scan search_with_index leaves the session of its matches unset,
        // so it is filled in here.
        for (CatalogueSearchMatch& match : **indexed) match.session = found;
        return std::move(**indexed);
    }
    auto statement = db.prepare(search_statement_sql(true));
    if (!statement) return std::move(statement).take_error();
    if (auto status = statement->query(scan_id, contains, search, prefix, limit); !status) {
        return std::move(status).take_error();
    }
    return collect_rows<CatalogueSearchMatch>(
        *statement, [&found](const Statement& row) -> util::Result<CatalogueSearchMatch> {
            auto entry = row_to_entry(row);
            if (!entry) return std::move(entry).take_error();
            return CatalogueSearchMatch{std::move(entry).value(), found};
        });
}

}  // namespace

std::uint64_t effective_search_limit(std::uint64_t limit) {
    // At least 1 also matters to the index search: TopCandidates reads the top of its heap once it
    // holds `limit` candidates, which with 0 would be an empty heap.
    if (limit == 0) return 1;
    return limit > MAX_SEARCH_RESULTS ? MAX_SEARCH_RESULTS : limit;
}

util::Result<std::vector<CatalogueSearchMatch>> search_entries(
    const std::filesystem::path& app_data_dir, const std::optional<std::string>& scan_id,
    const std::string& query, std::uint64_t limit) {
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    // Registered on each search's fresh connection, before either path can prepare the fallback
    // statement.
    if (auto status = register_unicode_fold(*db); !status) return std::move(status).take_error();
    // A query of white space alone becomes an empty text here, and its pattern "%%" then matches
    // every non-NULL name.
    const std::string search = unicode_lower(trim_white_space(query));
    const std::string contains = "%" + search + "%";
    const std::string prefix = search + "%";
    const std::uint64_t effective = effective_search_limit(limit);
    // The index search needs the path besides the open connection, since its extra threads open
    // the file themselves.
    const std::filesystem::path file = app_data_dir / CATALOGUE_FILE_NAME;
    if (scan_id) return search_one_scan(*db, file, *scan_id, contains, search, prefix, effective);
    return search_all_scans(*db, file, contains, search, prefix, effective);
}

}  // namespace catalogue
