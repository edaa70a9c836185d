// Reading one scan's saved duplicate groups: the engine filters, orders and limits; the integers
// are read strictly (a non-integer fails the call), the paths leniently.
#include "catalogue/duplicates.h"

#include <utility>

#include "catalogue/connection.h"
#include "catalogue/records.h"
#include "util/json_text.h"

namespace catalogue {

// Appends to whatever out already holds, so a caller can set groups side by side or inside a
// larger object. The comma before each later key is part of that key's literal, so a key added at
// either end has to keep this pattern.
void write_json(std::string& out, const CatalogueDuplicateGroup& value) {
    out += "{\"count\":";
    util::append_json_number(out, value.count);
    out += ",\"name\":";
    util::append_json_string(out, value.name);
    out += ",\"paths\":[";
    for (std::size_t i = 0; i < value.paths.size(); ++i) {
        if (i > 0) out += ',';
        util::append_json_string(out, value.paths[i]);
    }
    out += "],\"sizeBytes\":";
    util::append_json_number(out, value.size_bytes);
    out += ",\"wastedBytes\":";
    util::append_json_number(out, value.wasted_bytes);
    out += '}';
}

std::uint64_t effective_duplicate_group_limit(std::uint64_t limit) {
    if (limit == 0) return 1;
    return limit > 100 ? 100 : limit;
}

util::Result<std::vector<CatalogueDuplicateGroup>> list_duplicate_groups(
    const std::filesystem::path& app_data_dir, const std::string& scan_id, std::uint64_t limit) {
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    auto statement = db->prepare(DUPLICATE_GROUPS_SQL);
    if (!statement) return std::move(statement).take_error();
    // The limit is bounded before it is bound to ?2, so the query never runs with 0 or with more
    // than 100: a request for 250 binds 100.
    if (auto status = statement->query(scan_id, effective_duplicate_group_limit(limit)); !status) {
        return std::move(status).take_error();
    }
    std::vector<CatalogueDuplicateGroup> groups;
    for (;;) {
        auto more = statement->next();
        // A failed step and the end of the rows are different answers: no value is an error, a
        // value of false is the end. The error test comes first because *more may be read only
        // when there is a value.
        if (!more) return std::move(more).take_error();
        if (!*more) break;
        Row row(*statement);
        CatalogueDuplicateGroup group;
        group.name = row.text(0);
        // The column numbers follow the SELECT list of DUPLICATE_GROUPS_SQL, not the member order
        // of the struct, so both have to change together.
        group.size_bytes = row.u64(1);
        group.count = row.u64(2);
        group.wasted_bytes = row.u64(3);
        const std::string paths = row.text(4);
        // The reads above report a failure only through row, so one check after the last of them
        // covers all five; it stands before push_back so that no half-read group is kept.
        if (!row.ok()) return row.error();
        group.paths = text_list_from_json(paths);
        groups.push_back(std::move(group));
    }
    return groups;
}

}  // namespace catalogue
