// The field tables of the scan records, which the tree readers and the streaming reader share:
// each record's keys in field order, which are required, and one set of value rules per record,
// so both readers accept and refuse the same values with the same messages.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scanner/scan_records.h"
#include "util/json_text.h"
#include "util/result.h"

namespace scanner {

using util::JsonToken;
using util::Status;

// Maps the JSON keys of four scan records to their members and applies the rule for each value.
// field_index turns a key into its position in `fields`, and RecordFields<R>::set switches on that
// same position, so table and switch must change together. The texts of a ScanEntry take another
// way: EntryTextDraft collects them by slot and apply hands them over in one call. A refused value
// comes back as an error and leaves its target as it was.
enum class FieldKind : std::uint8_t { scalar, exif, entry_list, error_list };

// One row of a record's table. `kind` marks the fields whose value is a nested record or a list;
// rows that leave it out are scalars.
struct FieldInfo {
    std::string_view key;
    bool required;
    FieldKind kind = FieldKind::scalar;
};

// Yields field positions in key order and leaves the table itself alone, because `set` depends on
// its order. For ScanError, "message" sorts before "path", so the result is {1, 0}. Positions are
// stored in a byte, which limits a table to 256 fields.
template <std::size_t N>
constexpr std::array<std::uint8_t, N> sorted_order(const std::array<FieldInfo, N>& fields) {
    std::array<std::uint8_t, N> order{};
    for (std::size_t i = 0; i < N; ++i) order[i] = static_cast<std::uint8_t>(i);
    std::sort(order.begin(), order.end(),
              [&](std::uint8_t a, std::uint8_t b) { return fields[a].key < fields[b].key; });
    return order;
}

// Writes the field only when the value was read; on an error the old content stays.
template <class T>
Status assign(T& field, util::Result<T> value) {
    if (!value) return std::move(value).take_error();
    field = std::move(value).value();
    return {};
}

// The limit follows the member's type: a four-byte field asks for at most 32 bits. The cast relies
// on that check to keep the number unchanged.
template <class T>
Status assign_unsigned(T& field, const JsonToken& token) {
    auto value = util::token_unsigned(token, static_cast<int>(sizeof(T) * 8));
    if (!value) return std::move(value).take_error();
    field = static_cast<T>(value.value());
    return {};
}

template <class T>
Status assign_optional_unsigned(std::optional<T>& field, const JsonToken& token) {
    auto value = util::token_optional_unsigned(token, static_cast<int>(sizeof(T) * 8));
    if (!value) return std::move(value).take_error();
    if (value.value()) {
        field = static_cast<T>(*value.value());
    } else {
        // An absent value clears the member, so it also undoes a number set earlier for the same
        // field.
        field.reset();
    }
    return {};
}

inline Status assign_text(std::string& field, const JsonToken& token) {
    return assign(field, util::token_text(token));
}

inline Status assign_optional_text(std::optional<std::string>& field, const JsonToken& token) {
    return assign(field, util::token_optional_text(token));
}

// A scan entry's texts as a reader meets them, put into the entry's one block when the entry's
// value ends: one allocation per entry instead of one per text. The strings are reused from
// entry to entry, so they stop allocating once they have grown.
class EntryTextDraft {
  public:
    // The draft's slot of a ScanEntry field, in ScanEntry::Texts order; -1 for other fields.
    static int slot_of(std::size_t field) {
        // Indexed by position in RecordFields<ScanEntry>::fields: "modifiedAt" is field 4 and slot
        // 3, "sizeBytes" is field 3 and no text. Moving or adding a field there means changing
        // this table too. The array has ten places, so the -1 of an unknown key must not be passed
        // in.
        constexpr std::array<int, 10> SLOTS = {0, 1, 2, -1, 3, -1, -1, 4, 5, -1};
        return SLOTS[field];
    }

    // Needed between two entries: without it, an entry lacking an extension would get that of the
    // entry before. Only the marks are cleared; the strings keep their old content and capacity.
    void clear() { present_ = 0; }

    // A later value of a field replaces the earlier one, as in a parsed object.
    Status set(int slot, const JsonToken& token) {
        // Callers must sort out slot -1 first: it would pass this test and then index outside the
        // array in keep.
        if (slot < 2) {  // the name and the path are required texts
            auto text = util::token_text_view(token);
            if (!text) return std::move(text).take_error();
            keep(slot, *text);
            return {};
        }
        // A null gives no text, and keep then removes the mark left by an earlier value.
        auto text = util::token_optional_text_view(token);
        if (!text) return std::move(text).take_error();
        keep(slot, *text);
        return {};
    }

    // A name or path that was never set becomes an empty text here; this function does not report
    // missing required fields.
    void apply(ScanEntry& entry) const {
        entry.set_texts(
            {text(0).value_or(""), text(1).value_or(""), text(2), text(3), text(4), text(5)});
    }

  private:
    void keep(int slot, std::optional<std::string_view> text) {
        // One bit per slot, so slot 3 is marked by 8; the six slots fit the eight bits of
        // `present_`.
        const auto bit = static_cast<std::uint8_t>(1u << slot);
        if (!text) {
            present_ &= static_cast<std::uint8_t>(~bit);
            return;
        }
        texts_[static_cast<std::size_t>(slot)].assign(*text);
        present_ |= bit;
    }

    // The mark decides, not the string: an empty text that was read counts as present, and content
    // left from an earlier entry counts as absent.
    std::optional<std::string_view> text(std::size_t slot) const {
        if (!(present_ & (1u << slot))) return std::nullopt;
        return texts_[slot];
    }

    std::array<std::string, 6> texts_;
    std::uint8_t present_ = 0;
};

// Declared without a body, so using a record that has no table below fails to compile.
template <class R>
struct RecordFields;

template <>
struct RecordFields<PhotoExif> {
    static constexpr std::array<FieldInfo, 13> fields{{
        {"capturedAt", false},
        {"width", false},
        {"height", false},
        {"cameraMake", false},
        {"cameraModel", false},
        {"lensModel", false},
        {"aperture", false},
        {"exposureTime", false},
        {"exposureBias", false},
        {"focalLength", false},
        {"iso", false},
        {"orientation", false},
        {"colorSpace", false},
    }};
    static constexpr std::size_t min_array = 13;
    static constexpr std::string_view expecting = "struct PhotoExif";
    // The count is written out by hand and has to follow the size of `fields`.
    static constexpr std::string_view length_text = "struct PhotoExif with 13 elements";

    static Status set(PhotoExif& v, std::size_t field, const JsonToken& t) {
        switch (field) {
            case 0:
                return assign_optional_text(v.captured_at, t);
            case 1:
                return assign_optional_unsigned(v.width, t);
            case 2:
                return assign_optional_unsigned(v.height, t);
            case 3:
                return assign_optional_text(v.camera_make, t);
            case 4:
                return assign_optional_text(v.camera_model, t);
            case 5:
                return assign_optional_text(v.lens_model, t);
            case 6:
                return assign_optional_text(v.aperture, t);
            case 7:
                return assign_optional_text(v.exposure_time, t);
            case 8:
                return assign_optional_text(v.exposure_bias, t);
            case 9:
                return assign_optional_text(v.focal_length, t);
            case 10:
                return assign_optional_text(v.iso, t);
            case 11:
                return assign_optional_unsigned(v.orientation, t);
            // Stands for field 12, "colorSpace". A new field needs its own case, or its value
            // would land in `color_space`.
            default:
                return assign_optional_text(v.color_space, t);
        }
    }
};

template <>
struct RecordFields<ScanEntry> {
    static constexpr std::array<FieldInfo, 10> fields{{
        {"fileName", true},
        {"relativePath", true},
        {"extension", false},
        {"sizeBytes", true},
        {"modifiedAt", false},
        {"isDirectory", true},
        {"photoExif", false, FieldKind::exif},
        {"thumbnailR2Key", false},
        {"thumbnailContentType", false},
        {"thumbnailSize", false},
    }};
    // Reaches through "isDirectory" at position 5, the last required field; the four after it are
    // optional.
    static constexpr std::size_t min_array = 6;
    static constexpr std::string_view expecting = "struct ScanEntry";
    static constexpr std::string_view length_text = "struct ScanEntry with 10 elements";

    // The fields that are not texts; the texts go through an EntryTextDraft.
    static Status set(ScanEntry& v, std::size_t field, const JsonToken& t) {
        switch (field) {
            case 3:
                return assign_unsigned(v.size_bytes, t);
            case 5:
                return assign(v.is_directory, util::token_boolean(t));
            case 6:  // objects and arrays are read by the PhotoExif reader
                // A null clears the EXIF data; any other token that gets here is refused as the
                // wrong type.
                if (t.kind != JsonToken::Kind::null) {
                    return util::fail(
                        util::wrong_type_message(t, RecordFields<PhotoExif>::expecting));
                }
                v.photo_exif.reset();
                return {};
            // Meant for field 9, "thumbnailSize", but the text fields would fall in here as well,
            // so a caller has to ask EntryTextDraft::slot_of first and come here only when it
            // answers -1.
            default:
                return assign_optional_unsigned(v.thumbnail_size, t);
        }
    }
};

template <>
struct RecordFields<ScanError> {
    static constexpr std::array<FieldInfo, 2> fields{{
        {"path", false},
        {"message", true},
    }};
    static constexpr std::size_t min_array = 2;
    static constexpr std::string_view expecting = "struct ScanError";
    static constexpr std::string_view length_text = "struct ScanError with 2 elements";

    static Status set(ScanError& v, std::size_t field, const JsonToken& t) {
        // Position 0 is the optional path; any other position is taken as the message.
        if (field == 0) return assign_optional_text(v.path, t);
        return assign_text(v.message, t);
    }
};

template <>
struct RecordFields<ScanResult> {
    static constexpr std::array<FieldInfo, 7> fields{{
        {"entries", true, FieldKind::entry_list},
        {"errors", true, FieldKind::error_list},
        {"rootPath", true},
        {"rootTotalBytes", false},
        {"rootAvailableBytes", false},
        {"scannedAt", true},
        {"skippedEntries", true},
    }};
    static constexpr std::size_t min_array = 7;
    static constexpr std::string_view expecting = "struct ScanResult";
    static constexpr std::string_view length_text = "struct ScanResult with 7 elements";

    static Status set(ScanResult& v, std::size_t field, const JsonToken& t) {
        switch (field) {
            // Both lists are refused whatever the token is, null included, so a single value can
            // never stand in for a list.
            case 0:
            case 1:  // arrays are read element by element
                return util::fail(util::wrong_type_message(t, util::EXPECTED_LIST));
            case 2:
                return assign_text(v.root_path, t);
            case 3:
                return assign_optional_unsigned(v.root_total_bytes, t);
            case 4:
                return assign_optional_unsigned(v.root_available_bytes, t);
            case 5:
                return assign_text(v.scanned_at, t);
            // Stands for field 6, "skippedEntries", which is required and so takes the setter
            // without an empty state.
            default:
                return assign_unsigned(v.skipped_entries, t);
        }
    }
};

// Compares keys exactly, case included, from the first field on: "sizeBytes" in a ScanEntry gives
// 3, "sizebytes" gives -1. Test for -1 before using the result as an index, since as a std::size_t
// it becomes the largest value and `set` would run its default case.
template <class R>
int field_index(std::string_view key) {
    const auto& fields = RecordFields<R>::fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key == key) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace scanner
