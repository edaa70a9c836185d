// Metadata and sync status: each write is one statement on the scan's row. A metadata update
// keeps the stored metadata_updated_at unless the edit is local (COALESCE of the new time).
#include "catalogue/metadata.h"

#include <utility>

#include "catalogue/connection.h"
#include "catalogue/reads.h"
#include "catalogue/unicode_text.h"
#include "util/rfc3339.h"

namespace catalogue {

// Turns blank input into none, so that an emptied field clears its column instead of storing
// blanks: " Anna " gives "Anna", while three spaces give none.
std::optional<std::string> normalize_optional_string(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string_view trimmed = trim_white_space(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Each tag is trimmed and lower-cased before it is compared, so the first spelling keeps its
// place: " Wedding", "wedding", "" and "Raw" give "wedding" and "raw".
std::vector<std::string> normalize_scan_tags(const std::vector<std::string>& tags) {
    std::vector<std::string> kept;
    for (const std::string& tag : tags) {
        std::string normalized = unicode_lower(trim_white_space(tag));
        if (normalized.empty()) continue;
        const std::string folded = ascii_lower(normalized);
        bool repeated = false;
        for (const std::string& existing : kept) {
            // The size test comes first, so texts of different length are told apart without
            // folding the kept one again.
            if (existing.size() == normalized.size() && ascii_lower(existing) == folded) {
                repeated = true;
                break;
            }
        }
        if (repeated) continue;
        kept.push_back(std::move(normalized));
        // Only kept tags count towards the bound, so blanks and repeats use up no place. Tags
        // after the twelfth kept one are dropped without an error.
        if (kept.size() == MAX_SCAN_TAGS) break;
    }
    return kept;
}

namespace {

// Counts UTF-8 code points by skipping continuation bytes, whose top two bits are 10: "é" is the
// bytes C3 A9, of which only C3 counts. A combining mark counts as a character of its own.
std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// Works from the right, so each insertion leaves the positions still to come unchanged: 10000 has
// five digits and takes one comma at 2, giving "10,000"; 200 has three and stays as it is.
std::string with_thousands(std::size_t value) {
    std::string digits = std::to_string(value);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// None passes, and so does a text of exactly max_characters; only a longer one fails, with the
// field name and the bound in the message.
util::Status check_metadata_text(std::string_view field, const std::optional<std::string>& text,
                                 std::size_t max_characters) {
    if (!text || character_count(*text) <= max_characters) return {};
    return util::fail(std::string(field) + " can be at most " + with_thousands(max_characters) +
                      " characters.");
}

}  // namespace

util::Result<CatalogueScanSession> update_scan_metadata(
    const std::filesystem::path& app_data_dir, const std::string& scan_id,
    const std::optional<std::string>& nickname, const std::optional<std::string>& notes,
    const std::vector<std::string>& tags, const std::optional<std::string>& color,
    const std::optional<std::string>& client_name, const std::optional<std::string>& work_type,
    bool local_edit) {
    // Normalized before the bounds are checked, so the check measures what would be stored: a
    // nickname of 200 characters with spaces around it is accepted.
    const std::optional<std::string> stored_nickname = normalize_optional_string(nickname);
    const std::optional<std::string> stored_notes = normalize_optional_string(notes);
    const std::optional<std::string> stored_client = normalize_optional_string(client_name);
    const std::optional<std::string> stored_work_type = normalize_optional_string(work_type);
    // All four checks run while the list is built; the loop then reports the first failure in the
    // order listed. The copy in status is needed because the elements of an initializer list are
    // const and their error could not be moved out.
    for (auto status : {check_metadata_text("Nickname", stored_nickname, MAX_METADATA_NAME_CHARS),
                        check_metadata_text("Client", stored_client, MAX_METADATA_NAME_CHARS),
                        check_metadata_text("Work type", stored_work_type, MAX_METADATA_NAME_CHARS),
                        check_metadata_text("Notes", stored_notes, MAX_METADATA_NOTES_CHARS)}) {
        if (!status) return std::move(status).take_error();
    }
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    auto tags_json = text_list_to_json(normalize_scan_tags(tags));
    if (!tags_json) return std::move(tags_json).take_error();
    // Stays none for an edit that is not local. It is then bound as NULL to ?7, and COALESCE falls
    // through to the time already in the row.
    std::optional<std::string> now;
    if (local_edit) now = util::rfc3339_now();
    auto statement = db->prepare(
        "UPDATE scan_sessions SET nickname = ?1, notes = ?2, tags_json = ?3, color = ?4,"
        " client_name = ?5, work_type = ?6, metadata_updated_at = COALESCE(?7,"
        " metadata_updated_at) WHERE id = ?8");
    if (!statement) return std::move(statement).take_error();
    // An UPDATE that matches no row still succeeds, so success here does not show that the scan
    // exists; the read below finds that out.
    if (auto status = statement->run(stored_nickname, stored_notes, *tags_json,
                                     normalize_optional_string(color), stored_client,
                                     stored_work_type, now, scan_id);
        !status) {
        return std::move(status).take_error();
    }
    // Read back on the same connection, so the caller gets the row as stored, with trimmed texts,
    // cleaned tags and the kept or new time.
    auto session = session_by_id(*db, scan_id);
    if (!session) return std::move(session).take_error();
    if (!session->has_value()) return util::fail(std::string(SCAN_SESSION_NOT_FOUND));
    // The first star opens the Result and the second the optional inside it; both were checked
    // above.
    return std::move(**session);
}

util::Status update_scan_sync_status(const std::filesystem::path& app_data_dir,
                                     const std::string& scan_id, const std::string& sync_status,
                                     const std::optional<std::string>& cloud_drive_id,
                                     const std::optional<std::string>& cloud_scan_id,
                                     const std::optional<std::string>& cloud_synced_at) {
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    auto statement = db->prepare(
        "UPDATE scan_sessions SET sync_status = ?1, cloud_drive_id = ?2, cloud_scan_id = ?3,"
        " cloud_synced_at = ?4 WHERE id = ?5");
    if (!statement) return std::move(statement).take_error();
    // An exact comparison: "Synced" or "synced " counts as not synced. The status text itself is
    // stored as given in either case.
    const bool synced = sync_status == SYNC_STATUS_SYNCED;
    // A constant of the same type as the parameters, so each conditional below picks one of two
    // existing objects without copying a string. When not synced, NULL overwrites all three
    // columns, whatever they held before.
    const std::optional<std::string> none;
    return statement->run(sync_status, synced ? cloud_drive_id : none,
                          synced ? cloud_scan_id : none, synced ? cloud_synced_at : none, scan_id);
}

}  // namespace catalogue
