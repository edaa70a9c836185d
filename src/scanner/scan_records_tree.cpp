// The readers of the scan records from a parsed JSON value, in the object or the array form.
// Keys are met in the parsed object's ascending byte order: the first wrong one is reported, a
// missing required key only when every present key was accepted.
#include "scanner/scan_records.h"

#include <type_traits>

#include "scanner/scan_record_fields.h"

namespace scanner {

namespace {

// Turns a parsed JSON value into scan records by one generic walk that the field table of each
// record type drives. The record reader accepts an object or an array and passes each value to the
// field reader, which stores it or goes back into the record or list reader for nested data. The
// texts of a ScanEntry are gathered in a draft that must be applied before the entry is handed
// out. The first failure ends the walk and is passed up unchanged, so no partly read record is
// returned.
template <class R>
util::Result<R> read_record(const nlohmann::json& value);

// Elements are read in order and the first bad one fails the whole list; an empty array gives an
// empty vector.
template <class E>
util::Result<std::vector<E>> read_list(const nlohmann::json& value) {
    if (!value.is_array()) {
        return util::fail(util::wrong_type_message(util::json_token(value), util::EXPECTED_LIST));
    }
    std::vector<E> list;
    list.reserve(value.size());
    for (const auto& element : value) {
        auto item = read_record<E>(element);
        if (!item) return std::move(item).take_error();
        list.push_back(std::move(item).value());
    }
    return list;
}

// `texts`: the draft of an entry's texts, for a ScanEntry only.
template <class R>
Status read_field(R& record, std::size_t field, const nlohmann::json& value,
                  EntryTextDraft* texts) {
    const FieldKind kind = RecordFields<R>::fields[field].kind;
    const bool compound = value.is_object() || value.is_array();
    // Only nested data of a fitting shape passes this test: an object or array for an exif field,
    // an array for a list field. Everything else goes on as a token, so an object given for an
    // entry list reaches the record's own setter, which decides about it.
    if (kind == FieldKind::scalar || !compound || (kind != FieldKind::exif && !value.is_array())) {
        // A negative slot marks a field that is no draft text, such as a number, and it is set on
        // the record directly.
        if (texts != nullptr && EntryTextDraft::slot_of(field) >= 0) {
            return texts->set(EntryTextDraft::slot_of(field), util::json_token(value));
        }
        return RecordFields<R>::set(record, field, util::json_token(value));
    }
    if constexpr (std::is_same_v<R, ScanEntry>) {
        auto exif = read_record<PhotoExif>(value);
        if (!exif) return std::move(exif).take_error();
        record.photo_exif = std::move(exif).value();
    } else if constexpr (std::is_same_v<R, ScanResult>) {
        // Any nested kind other than entry_list is read as the errors, so a further list kind
        // would need its own branch here.
        if (kind == FieldKind::entry_list) {
            auto entries = read_list<ScanEntry>(value);
            if (!entries) return std::move(entries).take_error();
            record.entries = std::move(entries).value();
        } else {
            auto errors = read_list<ScanError>(value);
            if (!errors) return std::move(errors).take_error();
            record.errors = std::move(errors).value();
        }
    }
    return {};
}

template <class R>
util::Result<R> read_record(const nlohmann::json& value) {
    using S = RecordFields<R>;
    constexpr std::size_t n = S::fields.size();
    R record;
    std::optional<EntryTextDraft> draft;  // a ScanEntry's texts, put into it once read
    if constexpr (std::is_same_v<R, ScanEntry>) draft.emplace();
    EntryTextDraft* texts = draft ? &*draft : nullptr;
    // Moves the record out, so it may run only once, after the last field was read.
    const auto finished = [&]() -> util::Result<R> {
        if constexpr (std::is_same_v<R, ScanEntry>) draft->apply(record);
        return std::move(record);
    };
    if (value.is_object()) {
        std::uint32_t seen = 0;
        for (auto it = value.begin(); it != value.end(); ++it) {  // ascending byte order
            const int field = field_index<R>(it.key());
            // An unknown key is skipped without looking at its value.
            if (field < 0) continue;
            Status status = read_field(record, static_cast<std::size_t>(field), it.value(), texts);
            if (!status) return std::move(status).take_error();
            // One bit per field index: fields 0 and 2 give binary 101. A record type can therefore
            // have at most 32 fields.
            seen |= 1u << field;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (S::fields[i].required && !(seen & (1u << i))) {
                return util::fail(util::missing_key_message(S::fields[i].key));
            }
        }
        return finished();
    }
    if (value.is_array()) {
        const std::size_t size = value.size();
        for (std::size_t i = 0; i < size; ++i) {
            // Surplus elements are noticed only after the first n were accepted, so a bad element
            // among those is reported first. With n = 3 and 5 elements, 0 to 2 are read and i == 3
            // fails with length 5.
            if (i == n) {
                return util::fail(util::wrong_length_message(size, util::EXPECTED_FEWER_ELEMENTS));
            }
            Status status = read_field(record, i, value[i], texts);
            if (!status) return std::move(status).take_error();
        }
        // Fields past the end of a long enough array keep their initial values.
        if (size < S::min_array)
            return util::fail(util::wrong_length_message(size, S::length_text));
        return finished();
    }
    return util::fail(util::wrong_type_message(util::json_token(value), S::expecting));
}

}  // namespace

util::Result<PhotoExif> read_photo_exif(const nlohmann::json& value) {
    return read_record<PhotoExif>(value);
}
util::Result<ScanEntry> read_scan_entry(const nlohmann::json& value) {
    return read_record<ScanEntry>(value);
}
util::Result<ScanError> read_scan_error(const nlohmann::json& value) {
    return read_record<ScanError>(value);
}
util::Result<ScanResult> read_scan_result(const nlohmann::json& value) {
    return read_record<ScanResult>(value);
}
util::Result<std::vector<ScanEntry>> read_scan_entries(const nlohmann::json& value) {
    return read_list<ScanEntry>(value);
}

}  // namespace scanner
