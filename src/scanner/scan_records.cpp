// The JSON form of the scan records: compact writers, DOM readers, and a streaming (SAX) reader
// for the two big command arguments. Both readers share one field table and one set of value
// rules per record. The subtle rule: an argument object is judged as nlohmann would parse it —
// a repeated key keeps its later value, and the first wrong key in ascending byte order is the
// one reported — so the streaming reader keeps every field's latest outcome until the object
// closes instead of stopping at the first fault it meets in text order.
#include "scanner/scan_records.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>
#include <type_traits>

#include "platform/machine.h"
#include "util/json_reader.h"
#include "util/json_text.h"

namespace scanner {

namespace {

using util::JsonToken;
using util::Status;

// --- writers -------------------------------------------------------------------------------

void put(std::string& out, const std::string& value) {
    // std::string needs this exact match: without it, a string would convert equally well to
    // std::string_view and to the optional texts, and the call would be ambiguous.
    util::append_json_string(out, value);
}

void put(std::string& out, std::string_view value) {
    util::append_json_string(out, value);
}

void put(std::string& out, std::optional<std::string_view> value) {
    if (value) {
        util::append_json_string(out, *value);
    } else {
        out += "null";
    }
}

// Named so that a PhotoExif text does not meet the number template below.
void put(std::string& out, const std::optional<std::string>& value) {
    put(out, std::optional<std::string_view>(value));
}

// Pass exactly a std::uint64_t: another integer type converts to this parameter and to bool with
// equal rank, so the call would not compile without a cast.
void put(std::string& out, std::uint64_t value) {
    util::append_json_number(out, value);
}

// Serves optional numbers of any width. An optional std::string_view matches this template just as
// well, but the plain overload above wins the tie, so texts keep their quotes.
template <class T>
void put(std::string& out, const std::optional<T>& value) {
    if (value) {
        util::append_json_number(out, *value);
    } else {
        out += "null";
    }
}

// A string literal passed to put would land here and print true, because pointer to bool is a
// standard conversion and beats the conversions to the text classes. Wrap literals in
// std::string_view first.
void put(std::string& out, bool value) {
    out += value ? "true" : "false";
}

// Written size of an optional text or number without escapes: quotes or "null".
std::size_t text_size(std::optional<std::string_view> value) {
    return value ? value->size() + 2 : 4;
}

template <class T>
std::size_t number_size(const std::optional<T>& value) {
    return value ? 20 : 4;
}

// Keys and punctuation of a ScanEntry ({"fileName": ... "thumbnailSize": ...}) and of PhotoExif.
constexpr std::size_t ENTRY_KEYS_SIZE = 156;
// The keys and punctuation that write_json puts out for a PhotoExif come to 171 bytes, so this
// figure leaves some slack. It has to grow with the table when a field is added, or the estimate
// falls short.
constexpr std::size_t EXIF_KEYS_SIZE = 200;

// The written size of an entry when no text needs an escape (a text that does only makes the
// reply grow once more): keys and punctuation, texts, at most 20 digits per number.
std::size_t written_size_estimate(const ScanEntry& e) {
    // The bare 20 stands for size_bytes and the bare 5 for the longer boolean, "false". For a file
    // named a.txt at path a.txt with extension txt and everything else absent, the sum is 156 + 7
    // + 7 + 5 + 20 + 4 + 5 + 4 + 4 + 4 + 4 = 220.
    std::size_t size = ENTRY_KEYS_SIZE + e.file_name().size() + 2 + e.relative_path().size() + 2 +
                       text_size(e.extension()) + 20 + text_size(e.modified_at()) + 5 +
                       text_size(e.thumbnail_r2_key()) + text_size(e.thumbnail_content_type()) +
                       number_size(e.thumbnail_size);
    if (const auto& x = e.photo_exif) {
        size += EXIF_KEYS_SIZE + text_size(x->captured_at) + number_size(x->width) +
                number_size(x->height) + text_size(x->camera_make) + text_size(x->camera_model) +
                text_size(x->lens_model) + text_size(x->aperture) + text_size(x->exposure_time) +
                text_size(x->exposure_bias) + text_size(x->focal_length) + text_size(x->iso) +
                number_size(x->orientation) + text_size(x->color_space);
    } else {
        size += 4;
    }
    return size;
}

// --- field tables --------------------------------------------------------------------------

enum class FieldKind : std::uint8_t { scalar, exif, entry_list, error_list };

// One row of a record's table. The row's position does several jobs at once: it is the element
// index in the array form, the number that RecordFields::set switches on, and the bit number in
// the seen and failed masks. Reordering rows means changing all of these together, and
// EntryTextDraft::slot_of for a ScanEntry.
struct FieldInfo {
    std::string_view key;
    bool required;
    FieldKind kind = FieldKind::scalar;
};

// Returns the field numbers ordered by key, so that the streaming reader can report faults in the
// order in which a parsed object would be walked. For ScanError the table is path, message and the
// result is {1, 0}. Capital letters sort before small ones in byte order, which puts
// thumbnailContentType before thumbnailR2Key and thumbnailSize.
template <std::size_t N>
constexpr std::array<std::uint8_t, N> sorted_order(const std::array<FieldInfo, N>& fields) {
    std::array<std::uint8_t, N> order{};
    for (std::size_t i = 0; i < N; ++i) order[i] = static_cast<std::uint8_t>(i);
    std::sort(order.begin(), order.end(),
              [&](std::uint8_t a, std::uint8_t b) { return fields[a].key < fields[b].key; });
    return order;
}

// Moves a converted value into its field or hands the refusal on. The field is written only on
// success, so after a refusal it still holds what it had before.
template <class T>
Status assign(T& field, util::Result<T> value) {
    if (!value) return std::move(value).take_error();
    field = std::move(value).value();
    return {};
}

// The width handed to token_unsigned comes from the field's own type: 32 for a four-byte field, 64
// for an eight-byte one. The cast below depends on that limit, so the two must stay tied to the
// same T.
template <class T>
Status assign_unsigned(T& field, const JsonToken& token) {
    auto value = util::token_unsigned(token, static_cast<int>(sizeof(T) * 8));
    if (!value) return std::move(value).take_error();
    field = static_cast<T>(value.value());
    return {};
}

// There are three outcomes: a refused token leaves the field alone, an empty result clears it, and
// a number is stored. The clearing matters in the streaming reader, where a repeated key may bring
// null after a number and the later value has to win.
template <class T>
Status assign_optional_unsigned(std::optional<T>& field, const JsonToken& token) {
    auto value = util::token_optional_unsigned(token, static_cast<int>(sizeof(T) * 8));
    if (!value) return std::move(value).take_error();
    if (value.value()) {
        field = static_cast<T>(*value.value());
    } else {
        field.reset();
    }
    return {};
}

Status assign_text(std::string& field, const JsonToken& token) {
    return assign(field, util::token_text(token));
}

Status assign_optional_text(std::optional<std::string>& field, const JsonToken& token) {
    return assign(field, util::token_optional_text(token));
}

// A scan entry's texts as a reader meets them, put into the entry's one block when the entry's
// value ends: one allocation per entry instead of one per text. The strings are reused from
// entry to entry, so they stop allocating once they have grown.
class EntryTextDraft {
  public:
    // The draft's slot of a ScanEntry field, in ScanEntry::Texts order; -1 for other fields.
    static int slot_of(std::size_t field) {
        // The index is a row of the ScanEntry table, so field 4 (modifiedAt) gives slot 3 and
        // field 7 (thumbnailR2Key) gives slot 4. The array has ten places while a PhotoExif has
        // thirteen fields, so callers must first make sure the record is a ScanEntry.
        constexpr std::array<int, 10> SLOTS = {0, 1, 2, -1, 3, -1, -1, 4, 5, -1};
        return SLOTS[field];
    }

    // Dropping the presence bits is enough: text() looks at the bit before the string, so a text
    // left from the previous entry cannot show up in the next one, and the strings keep their
    // capacity.
    void clear() { present_ = 0; }

    // A later value of a field replaces the earlier one, as in a parsed object.
    Status set(int slot, const JsonToken& token) {
        if (slot < 2) {  // the name and the path are required texts
            auto text = util::token_text_view(token);
            if (!text) return std::move(text).take_error();
            keep(slot, *text);
            return {};
        }
        auto text = util::token_optional_text_view(token);
        if (!text) return std::move(text).take_error();
        keep(slot, *text);
        return {};
    }

    // Both readers call this only once the entry has passed its checks, so a refused entry gets no
    // texts. The views handed over point into texts_, whose contents the streaming reader
    // overwrites with the next entry.
    void apply(ScanEntry& entry) const {
        entry.set_texts(
            {text(0).value_or(""), text(1).value_or(""), text(2), text(3), text(4), text(5)});
    }

  private:
    void keep(int slot, std::optional<std::string_view> text) {
        // Each slot owns one bit of present_. Slot 2 has bit 4, so a null extension turns 0b111
        // into 0b011 and hides a text kept earlier for the same key.
        const auto bit = static_cast<std::uint8_t>(1u << slot);
        if (!text) {
            present_ &= static_cast<std::uint8_t>(~bit);
            return;
        }
        // The string is filled before its bit is set, so if the assignment runs out of memory a
        // slot that was empty still counts as empty.
        texts_[static_cast<std::size_t>(slot)].assign(*text);
        present_ |= bit;
    }

    std::optional<std::string_view> text(std::size_t slot) const {
        if (!(present_ & (1u << slot))) return std::nullopt;
        return texts_[slot];
    }

    std::array<std::string, 6> texts_;
    std::uint8_t present_ = 0;
};

// The per-record description that both readers work from: the field table, the shortest accepted
// array form, the texts for error messages, and set(), which stores one token by field number. A
// new record type needs a specialization, and for streaming also a FrameKind and a case in ops_of.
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
    // The array form has to give all thirteen elements, with null for unknown ones, whereas the
    // object form may leave out any key because no row is required.
    static constexpr std::size_t min_array = 13;
    static constexpr std::string_view expecting = "struct PhotoExif";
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
            // The default case is field 12, colorSpace. A field added to the table needs its own
            // case, since an unlisted number would overwrite the colour space.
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
    // The array form may stop after isDirectory, because the last four fields are optional. Arrays
    // of 6 to 10 elements are therefore accepted, while 5 elements fail with length_text and 11
    // with the message for too many.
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
                if (t.kind != JsonToken::Kind::null) {
                    return util::fail(
                        util::wrong_type_message(t, RecordFields<PhotoExif>::expecting));
                }
                v.photo_exif.reset();
                return {};
            // The default case is field 9, thumbnailSize. A text field that got this far would be
            // read as that number, which is why both callers ask EntryTextDraft::slot_of before
            // they call set.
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
            // Both fields end in a refusal here, since this point is reached only with scalars,
            // null included, and with objects. A real array takes the compound path of read_field
            // or RecordSax::start.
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
            default:
                return assign_unsigned(v.skipped_entries, t);
        }
    }
};

// Finds the table row of a key by exact, case-sensitive comparison, or returns -1 for a key the
// record does not know. The readers pass over unknown keys, so extra keys in the input do no harm
// to a record.
template <class R>
int field_index(std::string_view key) {
    const auto& fields = RecordFields<R>::fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key == key) return static_cast<int>(i);
    }
    return -1;
}

// --- DOM readers ---------------------------------------------------------------------------

template <class R>
util::Result<R> read_record(const nlohmann::json& value);

// Reads a whole list or nothing: the first refused element ends the read with its message, and the
// elements already converted are dropped with the local vector.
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
    // Only a list field given an array, or the exif field given an object or array, goes on to a
    // nested read. Everything else is handed to the scalar setters, including values of the wrong
    // shape, because those setters produce the wrong-type message. An object under "entries", for
    // example, ends up in RecordFields<ScanResult>::set and is refused there.
    if (kind == FieldKind::scalar || !compound || (kind != FieldKind::exif && !value.is_array())) {
        // The null test comes first for a reason: texts is set only for a ScanEntry, and slot_of
        // may be asked only about the field numbers of that record.
        if (texts != nullptr && EntryTextDraft::slot_of(field) >= 0) {
            return texts->set(EntryTextDraft::slot_of(field), util::json_token(value));
        }
        return RecordFields<R>::set(record, field, util::json_token(value));
    }
    // PhotoExif and ScanError have only scalar fields, so they return above and need no branch
    // here.
    if constexpr (std::is_same_v<R, ScanEntry>) {
        auto exif = read_record<PhotoExif>(value);
        if (!exif) return std::move(exif).take_error();
        record.photo_exif = std::move(exif).value();
    } else if constexpr (std::is_same_v<R, ScanResult>) {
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

// Converts one parsed value into a record, from either its object form or its array form. In the
// object form a refused value is reported before a missing key. RecordSax::frame_outcome has to
// give the same answers in the same order, so a change to the rules here belongs there too.
template <class R>
util::Result<R> read_record(const nlohmann::json& value) {
    using S = RecordFields<R>;
    constexpr std::size_t n = S::fields.size();
    R record;
    std::optional<EntryTextDraft> draft;  // a ScanEntry's texts, put into it once read
    if constexpr (std::is_same_v<R, ScanEntry>) draft.emplace();
    EntryTextDraft* texts = draft ? &*draft : nullptr;
    const auto finished = [&]() -> util::Result<R> {
        // The texts have to reach the entry before it is moved out. The explicit move is needed as
        // well, because record is captured by reference and would otherwise be copied.
        if constexpr (std::is_same_v<R, ScanEntry>) draft->apply(record);
        return std::move(record);
    };
    if (value.is_object()) {
        std::uint32_t seen = 0;
        for (auto it = value.begin(); it != value.end(); ++it) {  // ascending byte order
            const int field = field_index<R>(it.key());
            // Unknown keys are ignored and leave no mark in seen.
            if (field < 0) continue;
            Status status = read_field(record, static_cast<std::size_t>(field), it.value(), texts);
            if (!status) return std::move(status).take_error();
            seen |= 1u << field;
        }
        // Missing keys are reported in table order, not in byte order: an empty object read as a
        // ScanEntry complains about fileName although isDirectory sorts earlier.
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
            // Too many elements is noticed only after the first n have been read, so a wrong value
            // among those is reported instead of the length. The message carries the full size,
            // which the streaming reader has to count for itself.
            if (i == n) {
                return util::fail(util::wrong_length_message(size, util::EXPECTED_FEWER_ELEMENTS));
            }
            Status status = read_field(record, i, value[i], texts);
            if (!status) return std::move(status).take_error();
        }
        if (size < S::min_array)
            return util::fail(util::wrong_length_message(size, S::length_text));
        return finished();
    }
    return util::fail(util::wrong_type_message(util::json_token(value), S::expecting));
}

// --- streaming reader ----------------------------------------------------------------------

enum class FrameKind : std::uint8_t {
    // The kinds of value the streaming reader can have open. The first four are records described
    // by a RecordOps. The two lists hold elements, and arguments is the top-level object that
    // carries the wanted key.
    exif,
    entry,
    error,
    result,
    entry_list,
    error_list,
    arguments
};

// What the streaming reader needs of one record type, without templates at run time.
struct RecordOps {
    // Both spans point at static tables, so a RecordOps can be passed around by reference for the
    // life of the program.
    std::span<const FieldInfo> fields;
    std::span<const std::uint8_t> sorted;
    std::size_t min_array;
    std::string_view expecting;
    std::string_view length_text;
    Status (*set)(void* record, std::size_t field, const JsonToken& token);
    // Resets a compound field and answers where its value is built, with the frame kind.
    void* (*begin_child)(void* record, std::size_t field, FrameKind& kind);
};

// Builds one table per record type on first use and returns that same one afterwards. The
// functions in it cast a void pointer back to R, so the pointer must come from a frame whose kind
// names the same record type.
template <class R>
const RecordOps& record_ops() {
    static constexpr auto sorted = sorted_order(RecordFields<R>::fields);
    static const RecordOps ops{
        RecordFields<R>::fields,
        sorted,
        RecordFields<R>::min_array,
        RecordFields<R>::expecting,
        RecordFields<R>::length_text,
        [](void* record, std::size_t field, const JsonToken& token) {
            return RecordFields<R>::set(*static_cast<R*>(record), field, token);
        },
        [](void* record, std::size_t field, FrameKind& kind) -> void* {
            R& r = *static_cast<R*>(record);
            if constexpr (std::is_same_v<R, ScanEntry>) {
                kind = FrameKind::exif;
                // Emplacing replaces an earlier PhotoExif, so a repeated photoExif key starts from
                // empty fields and does not mix two values. The returned address stays good while
                // the nested frame is open, because the entry itself does not move in that time.
                r.photo_exif.emplace();
                return &*r.photo_exif;
            } else if constexpr (std::is_same_v<R, ScanResult>) {
                if (field == 0) {
                    kind = FrameKind::entry_list;
                    // As with photoExif, a second "entries" key discards the elements of the
                    // first.
                    r.entries.clear();
                    return &r.entries;
                }
                kind = FrameKind::error_list;
                r.errors.clear();
                return &r.errors;
            } else {
                (void)r;
                (void)field;
                // PhotoExif and ScanError have no compound field, so RecordSax::start refuses a
                // nested value before it could ask them for a child.
                return nullptr;
            }
        },
    };
    return ops;
}

// Valid for the four record kinds only. The list and arguments kinds would fall into the default
// and be taken for a ScanResult, so callers deal with those before they ask.
const RecordOps& ops_of(FrameKind kind) {
    switch (kind) {
        case FrameKind::exif:
            return record_ops<PhotoExif>();
        case FrameKind::entry:
            return record_ops<ScanEntry>();
        case FrameKind::error:
            return record_ops<ScanError>();
        default:
            return record_ops<ScanResult>();
    }
}

// The state of one open value. A list or an array form keeps one error, its first, and sets done.
// An object form keeps one outcome per field, because a later repeat of a key can still replace a
// bad value with a good one.
struct Frame {
    FrameKind kind = FrameKind::arguments;
    bool array_form = false;
    bool done = false;      // outcome fixed: the rest of the value is only skipped
    bool overflow = false;  // array form: more elements than fields
    int field = -1;         // object form: field of the last key (-1: skip its value)
    int parent_field = -1;
    std::size_t count = 0;
    std::uint32_t seen = 0;
    std::uint32_t failed = 0;  // object form: fields whose latest value was refused
    void* target = nullptr;
    std::string error;
    // Sized for the largest table, PhotoExif with 13 fields. A message counts only while its bit
    // in failed is set. A larger record needs more room here, and more than 32 fields would not
    // fit the masks.
    std::array<std::string, 13> field_errors;
};

// Builds a record directly from parser events. An event goes to one of three places: to the DOM
// builder while another argument is being forwarded, to the skip counter while an unwanted value
// passes, or to the top frame. When a value closes, its outcome moves up one frame, so a bad
// photoExif becomes the error of its entry, then of the list, then of the "entries" field, and
// finally of the root.
class RecordSax {
  public:
    // Text mode: the whole text is one PhotoExif, keys in written order, repeats refused.
    // Argument mode: the value of `key` in the top-level object, as the parsed object holds it.
    enum class Mode { text, argument };

    RecordSax(Mode mode, FrameKind root_kind, void* root, std::string_view key,
              std::string_view text)
        : mode_(mode), root_kind_(root_kind), root_(root), key_(key), text_(text) {
        frames_.resize(8);  // deepest: arguments, result, list, entry, exif
    }

    void expect_size(std::size_t size) { size_hint_ = size; }

    // Other arguments go to `other_args` (when given) as nlohmann would parse them.
    void keep_other_arguments(nlohmann::json* other_args) {
        // Has to be called before reading begins, and other_args must live as long as this object.
        // The false argument makes the DOM builder record a parse error without throwing.
        if (other_args != nullptr) dom_.emplace(*other_args, false);
    }

    bool null() {
        if (forwarding()) return dom_->null();
        // A default JsonToken serves as the null token here.
        return scalar(JsonToken{});
    }
    bool boolean(bool value) {
        if (forwarding()) return dom_->boolean(value);
        JsonToken t;
        t.kind = JsonToken::Kind::boolean;
        t.boolean = value;
        return scalar(t);
    }
    bool number_integer(std::int64_t value) {
        if (forwarding()) return dom_->number_integer(value);
        JsonToken t;
        t.kind = JsonToken::Kind::integer;
        t.integer = value;
        return scalar(t);
    }
    bool number_unsigned(std::uint64_t value) {
        if (forwarding()) return dom_->number_unsigned(value);
        JsonToken t;
        t.kind = JsonToken::Kind::unsigned_integer;
        t.unsigned_integer = value;
        return scalar(t);
    }
    bool number_float(double value, const std::string& text) {
        if (forwarding()) return dom_->number_float(value, text);
        JsonToken t;
        t.kind = JsonToken::Kind::floating;
        t.floating = value;
        return scalar(t);
    }
    bool string(std::string& value) {
        if (forwarding()) return dom_->string(value);
        JsonToken t;
        t.kind = JsonToken::Kind::string;
        t.text = value;
        return scalar(t);
    }
    bool start_object(std::size_t n) {
        if (forwarding_start()) return dom_->start_object(n);
        return start(false);
    }
    bool start_array(std::size_t n) {
        if (forwarding_start()) return dom_->start_array(n);
        return start(true);
    }
    bool end_object() {
        // Only values whose start was forwarded have raised forward_depth_, so the matching end
        // goes to the DOM builder too. The closing brace of the arguments object arrives at depth
        // 0 and is handled by end().
        if (forward_depth_ > 0) {
            --forward_depth_;
            return dom_->end_object();
        }
        return end();
    }
    bool end_array() {
        if (forward_depth_ > 0) {
            --forward_depth_;
            return dom_->end_array();
        }
        return end();
    }

    // Remembers which field the coming value belongs to. The value itself arrives as a separate
    // event and collects the number through next_field, or in start() and scalar() for the
    // arguments object.
    bool key(std::string& key) {
        if (forward_depth_ > 0) return dom_->key(key);
        if (skip_depth_ > 0) return true;
        Frame& f = top();
        if (f.kind == FrameKind::arguments) {
            // Matching again on every key lets a repeated argument replace the earlier one: the
            // value events that follow call reset_root and begin anew.
            f.field = key == key_ ? 0 : -1;
            if (f.field < 0 && dom_) {
                // The key goes to the DOM builder now and its value with the next event. The
                // wanted argument is not sent there, so other_args ends up without it.
                forward_next_ = true;
                return dom_->key(key);
            }
            return true;
        }
        const RecordOps& ops = ops_of(f.kind);
        f.field = -1;
        for (std::size_t i = 0; i < ops.fields.size(); ++i) {
            if (ops.fields[i].key == key) f.field = static_cast<int>(i);
        }
        // A field is marked seen when its value has ended, so this test meets the second
        // appearance of a known key. Unknown keys may repeat even in text mode, since their values
        // are skipped.
        if (mode_ == Mode::text && f.field >= 0 && (f.seen & (1u << f.field))) {
            return abort(util::repeated_key_message(key));
        }
        return true;
    }

    bool json_error(std::size_t position) {
        parse_error_ = true;
        position_ = position;
        return false;
    }

    // The outcome once the reader has returned.
    util::Status outcome() const {
        // The order of these checks decides which message wins. An abort stopped the reader
        // itself, so its own message comes first. A syntax error then beats a refused record: in
        // argument mode a bad record followed by broken JSON is reported as invalid JSON, just as
        // a full parse before conversion would report it.
        if (aborted_) return util::fail(root_error_);
        if (parse_error_) {
            const std::string where = " at byte " + std::to_string(position_);
            // Once the text's single value has closed properly, a later syntax error can only
            // concern what follows it, hence the different wording.
            if (mode_ == Mode::text && root_complete_) {
                return util::fail("characters after the value" + where);
            }
            return util::fail("not valid JSON" + where);
        }
        if (root_failed_) return util::fail(root_error_);
        return {};
    }
    bool found() const { return found_; }
    bool parse_failed() const { return parse_error_; }

  private:
    // Answers whether a scalar belongs to the DOM builder, and uses up forward_next_ in doing so.
    // For {"a":[1,2],"b":3}, the key a sets the flag, the array start clears it and raises the
    // depth to 1, then 1 and 2 pass because of the depth. After the array closes, the key b sets
    // the flag again and 3 consumes it.
    bool forwarding() {
        if (forward_depth_ > 0) return true;
        return std::exchange(forward_next_, false);
    }
    // Like forwarding(), but an opened container also raises the depth, so everything inside it
    // follows until its end event.
    bool forwarding_start() {
        if (forward_depth_ == 0 && !std::exchange(forward_next_, false)) return false;
        ++forward_depth_;
        return true;
    }

    // Needs at least one open frame. scalar() and start() handle depth 0 first, and a key or an
    // end event that gets this far belongs to a frame that is still open.
    Frame& top() { return frames_[depth_ - 1]; }

    // Opens a frame by reusing the storage at this depth, so strings from earlier values keep
    // their capacity. Every member except field_errors is set afresh, and those texts are covered
    // by failed = 0. A member added to Frame must be reset here, or it leaks from one entry into
    // the next.
    Frame& push(FrameKind kind, bool array_form, void* target, int parent_field) {
        // Wanted values go five frames deep at most and skipped ones take no frame, so the eight
        // made in the constructor suffice. Growth here would move the frames and leave any Frame&
        // still held by a caller dangling.
        if (depth_ == frames_.size()) frames_.emplace_back();
        Frame& f = frames_[depth_++];
        f.kind = kind;
        f.array_form = array_form;
        f.done = false;
        f.overflow = false;
        f.field = -1;
        f.parent_field = parent_field;
        f.count = 0;
        f.seen = 0;
        f.failed = 0;
        f.target = target;
        f.error.clear();
        if (kind == FrameKind::entry) entry_texts_.clear();  // entries never nest
        if (kind == FrameKind::entry_list && array_form) reserve_entries(target);
        return f;
    }

    // Growing a vector of entries moves every entry again; no entry is shorter than 24 bytes, so
    // the text's size bounds the list (text still arriving: its expected size). Pages that are
    // never written are never resident, so the bound costs no memory.
    void reserve_entries(void* target) {
        // Done once per read, even if the argument is repeated. The figure is a starting capacity
        // and no limit: a text of 2400 bytes reserves 100 places, and the vector can still grow
        // beyond them.
        if (std::exchange(reserved_, true)) return;
        const std::size_t size = text_.empty() ? size_hint_ : text_.size();
        try {
            static_cast<std::vector<ScanEntry>*>(target)->reserve(size / 24);
        } catch (const std::exception&) {
            // Only a faster start is lost.
        }
    }

    // Records the final message and returns false, which is the signal for the parser to stop.
    // Used in text mode only, because argument mode has to read on for later repeats and for the
    // other arguments.
    bool abort(std::string message) {
        aborted_ = true;
        root_error_ = std::move(message);
        return false;
    }

    // Called each time the wanted value begins, and also when that value has the wrong type. It
    // wipes the record and the outcome of an earlier occurrence, so the last one alone decides.
    // Setting found_ here separates an argument that is present but wrong from one that is absent.
    void reset_root() {
        found_ = true;
        root_failed_ = false;
        root_error_.clear();
        if (root_kind_ == FrameKind::result) {
            *static_cast<ScanResult*>(root_) = ScanResult{};
        } else if (root_kind_ == FrameKind::entry_list) {
            static_cast<std::vector<ScanEntry>*>(root_)->clear();
        } else {
            *static_cast<PhotoExif*>(root_) = PhotoExif{};
        }
    }

    std::string_view root_expecting() const {
        return root_kind_ == FrameKind::entry_list ? util::EXPECTED_LIST
                                                   : ops_of(root_kind_).expecting;
    }

    // One field's value was read (or refused) in frame `f`.
    bool field_outcome(Frame& f, int field, Status status) {
        // Text mode stops at the first fault in written order. The byte-order rule applies to
        // argument mode alone.
        if (!status && mode_ == Mode::text) return abort(std::move(status).take_error().message);
        // Positions in an array cannot repeat, so the first fault is final and the remaining
        // elements are skipped.
        if (f.array_form) {
            if (!status) {
                f.done = true;
                f.error = std::move(status).take_error().message;
            }
            return true;
        }
        const std::uint32_t bit = 1u << field;
        f.seen |= bit;
        if (status) {
            // A good value clears the fault of an earlier one. If rootPath (field 2, bit 4) is
            // first a number and later a text, the bit is set and then cleared, and the record is
            // accepted. In the opposite order it stays set and the record is refused.
            f.failed &= ~bit;
        } else {
            f.failed |= bit;
            f.field_errors[static_cast<std::size_t>(field)] =
                std::move(status).take_error().message;
        }
        return true;
    }

    void root_outcome(Status status) {
        // The flag is taken from the status before the next line moves the message out of it.
        root_failed_ = !status.ok();
        root_error_ = status ? std::string() : std::move(status).take_error().message;
    }

    // The field that a value in record frame `f` belongs to, or -1 to skip the value.
    int next_field(Frame& f) {
        // In the object form the number is used up as it is read, so one key serves exactly one
        // value.
        if (!f.array_form) {
            const int field = f.field;
            f.field = -1;
            return field;
        }
        if (f.done) {
            // Counting goes on only after an overflow, because the length message needs the total.
            // A ScanError array of four elements reads indexes 0 and 1, overflows at the third
            // with count 3, and ends with count 4. After a refused value the count no longer
            // matters.
            if (f.overflow) ++f.count;
            return -1;
        }
        const std::size_t index = f.count++;
        if (index >= ops_of(f.kind).fields.size()) {
            f.done = true;
            f.overflow = true;
            return -1;
        }
        return static_cast<int>(index);
    }

    // Places one scalar: outside any frame, as the wanted argument, as a list element, or as a
    // record field. The first case that applies decides, with skipped values dropped before all
    // others.
    bool scalar(const JsonToken& token) {
        if (skip_depth_ > 0) return true;
        if (depth_ == 0) {  // the document itself is a scalar
            if (mode_ == Mode::text)
                return abort(util::wrong_type_message(token, root_expecting()));
            return true;  // arguments that are not an object hold no key
        }
        Frame& f = top();
        switch (f.kind) {
            case FrameKind::arguments:
                if (f.field < 0) return true;
                f.field = -1;
                // The reset must come before root_outcome, since it clears the very flag and
                // message that are set on the next line.
                reset_root();
                root_outcome(util::fail(util::wrong_type_message(token, root_expecting())));
                return true;
            case FrameKind::entry_list:
            case FrameKind::error_list:
                if (f.done) return true;
                // Lists hold only records, so a scalar element, null included, is refused, and the
                // list's outcome is fixed from here on.
                f.done = true;
                f.error = util::wrong_type_message(
                    token,
                    ops_of(f.kind == FrameKind::entry_list ? FrameKind::entry : FrameKind::error)
                        .expecting);
                if (mode_ == Mode::text) return abort(f.error);
                return true;
            default: {
                const int field = next_field(f);
                if (field < 0) return true;
                return field_outcome(f, field,
                                     set_field(f, static_cast<std::size_t>(field), token));
            }
        }
    }

    // Opens a value or begins to skip it. Setting skip_depth_ to 1 counts the container just
    // opened, nested starts add to it, and the matching end in end() brings it back to 0. No frame
    // is pushed for a skipped value.
    bool start(bool array) {
        if (skip_depth_ > 0) {
            ++skip_depth_;
            return true;
        }
        JsonToken token;
        token.kind = array ? JsonToken::Kind::array : JsonToken::Kind::object;
        if (depth_ == 0) {
            if (mode_ == Mode::text) {
                reset_root();
                push(root_kind_, array, root_, -1);
            } else if (array) {
                skip_depth_ = 1;  // arguments that are not an object hold no key
            } else {
                push(FrameKind::arguments, false, nullptr, -1);
                // The DOM builder needs an enclosing object before it can accept keys. The size -1
                // is nlohmann's way of saying that the number of members is not known.
                if (dom_) dom_->start_object(static_cast<std::size_t>(-1));
            }
            return true;
        }
        Frame& f = top();
        switch (f.kind) {
            case FrameKind::arguments: {
                const int field = f.field;
                f.field = -1;
                if (field < 0) {
                    skip_depth_ = 1;
                    return true;
                }
                reset_root();
                // A ScanResult may come as an object or as an array, but a list of entries only as
                // an array. The outcome is recorded at once and the object's contents are skipped.
                if (root_kind_ == FrameKind::entry_list && !array) {
                    root_outcome(util::fail(util::wrong_type_message(token, util::EXPECTED_LIST)));
                    skip_depth_ = 1;
                    return true;
                }
                push(root_kind_, array, root_, 0);
                return true;
            }
            case FrameKind::entry_list:
            case FrameKind::error_list: {
                if (f.done) {
                    skip_depth_ = 1;
                    return true;
                }
                void* element = nullptr;
                FrameKind kind = FrameKind::entry;
                if (f.kind == FrameKind::entry_list) {
                    // The address stays valid until the next element is added, and by then this
                    // element's frame has been closed. Building in place avoids moving a finished
                    // entry into the list.
                    element = &static_cast<std::vector<ScanEntry>*>(f.target)->emplace_back();
                } else {
                    kind = FrameKind::error;
                    element = &static_cast<std::vector<ScanError>*>(f.target)->emplace_back();
                }
                push(kind, array, element, -1);
                return true;
            }
            default: {
                const int field = next_field(f);
                if (field < 0) {
                    skip_depth_ = 1;
                    return true;
                }
                const RecordOps& ops = ops_of(f.kind);
                const FieldInfo& info = ops.fields[static_cast<std::size_t>(field)];
                // An exif field takes an object or an array, a list field only an array, and a
                // scalar field neither. This is the same choice that read_field makes for parsed
                // values.
                const bool accepted =
                    info.kind == FieldKind::exif || (info.kind != FieldKind::scalar && array);
                // The refused container is passed to the setter as a bare token so that the
                // wrong-type message matches that of the DOM reader. Its contents are skipped, yet
                // the field counts as seen, so it is reported as wrong and not as missing.
                if (!accepted) {
                    skip_depth_ = 1;
                    return field_outcome(f, field,
                                         set_field(f, static_cast<std::size_t>(field), token));
                }
                FrameKind kind = FrameKind::exif;
                void* child = ops.begin_child(f.target, static_cast<std::size_t>(field), kind);
                // The field number travels with the child frame, because the parent's own field
                // has already been reset and end() needs to know where the outcome belongs.
                push(kind, array, child, field);
                return true;
            }
        }
    }

    Status set_field(Frame& f, std::size_t field, const JsonToken& token) {
        if (f.kind == FrameKind::entry && EntryTextDraft::slot_of(field) >= 0) {
            return entry_texts_.set(EntryTextDraft::slot_of(field), token);
        }
        return ops_of(f.kind).set(f.target, field, token);
    }

    // Judges a closed value by the order of checks in read_record: for arrays the first refused
    // value, then the length; for objects the refused values, then the missing keys.
    Status frame_outcome(const Frame& f) const {
        if (f.kind == FrameKind::entry_list || f.kind == FrameKind::error_list) {
            if (f.done) return util::fail(f.error);
            return {};
        }
        const RecordOps& ops = ops_of(f.kind);
        if (f.array_form) {
            if (f.overflow) {
                return util::fail(
                    util::wrong_length_message(f.count, util::EXPECTED_FEWER_ELEMENTS));
            }
            if (f.done) return util::fail(f.error);
            if (f.count < ops.min_array) {
                return util::fail(util::wrong_length_message(f.count, ops.length_text));
            }
            return {};
        }
        if (f.failed != 0) {
            // Walking in sorted order picks the fault a parsed object would show first. If a
            // ScanError has both path and message refused, failed is 0b11 and the order {1, 0}
            // reports message, even when path was written first.
            for (const std::uint8_t field : ops.sorted) {
                if (f.failed & (1u << field)) return util::fail(f.field_errors[field]);
            }
        }
        for (std::size_t i = 0; i < ops.fields.size(); ++i) {
            if (ops.fields[i].required && !(f.seen & (1u << i))) {
                return util::fail(util::missing_key_message(ops.fields[i].key));
            }
        }
        return {};
    }

    // Closes the innermost value. Its outcome is worked out while its frame is still on top, then
    // the frame is dropped and the outcome is delivered to the parent according to the parent's
    // kind.
    bool end() {
        if (skip_depth_ > 0) {
            --skip_depth_;
            return true;
        }
        Frame& f = top();
        if (f.kind == FrameKind::arguments) {
            --depth_;
            if (dom_) dom_->end_object();
            return true;
        }
        Status status = frame_outcome(f);
        // The texts move from the shared draft into the entry only if the entry was accepted. This
        // has to happen before the next entry opens, because push clears the draft.
        if (f.kind == FrameKind::entry && status) {
            entry_texts_.apply(*static_cast<ScanEntry*>(f.target));
        }
        const int parent_field = f.parent_field;
        --depth_;
        // In argument mode the arguments frame still lies below the wanted value, so depth 0 at
        // this point means that the text's own value has ended.
        if (depth_ == 0) {  // text mode: the document's value
            root_complete_ = true;
            if (!status) return abort(std::move(status).take_error().message);
            return true;
        }
        Frame& parent = top();
        switch (parent.kind) {
            case FrameKind::arguments:
                root_outcome(std::move(status));
                return true;
            case FrameKind::entry_list:
            case FrameKind::error_list:
                if (!status) {
                    if (parent.kind == FrameKind::entry_list) {
                        // The element was added when it opened, so a refused one is taken out
                        // again. It is the last in the list, because nothing was added while it
                        // was open.
                        static_cast<std::vector<ScanEntry>*>(parent.target)->pop_back();
                    } else {
                        static_cast<std::vector<ScanError>*>(parent.target)->pop_back();
                    }
                    parent.done = true;
                    parent.error = std::move(status).take_error().message;
                    if (mode_ == Mode::text) return abort(parent.error);
                }
                return true;
            default:
                // The nested value counts as one field of its parent. A refused photoExif is kept
                // in the entry's field_errors[6], and a later photoExif key in the same entry can
                // still overrule it.
                return field_outcome(parent, parent_field, std::move(status));
        }
    }

    Mode mode_;
    FrameKind root_kind_;
    void* root_;
    std::string_view key_;
    // Only its length is used, as the basis for the reservation. It is empty when the text arrives
    // in pieces, and size_hint_ stands in for it.
    std::string_view text_;
    std::size_t size_hint_ = 0;
    bool reserved_ = false;
    std::optional<nlohmann::detail::json_sax_dom_parser<nlohmann::json>> dom_;
    // Number of containers open in the DOM builder below the arguments object, which itself is not
    // counted.
    int forward_depth_ = 0;
    bool forward_next_ = false;
    std::vector<Frame> frames_;
    // Number of frames in use. frames_ itself does not shrink, so frames above this mark hold
    // stale data until push reuses them.
    std::size_t depth_ = 0;
    std::size_t skip_depth_ = 0;
    bool found_ = false;
    bool root_failed_ = false;
    bool root_complete_ = false;
    bool aborted_ = false;
    bool parse_error_ = false;
    std::size_t position_ = 0;
    std::string root_error_;
    // One draft serves the whole read, which works because at most one entry is open at a time.
    EntryTextDraft entry_texts_;
};

// Runs the parser and turns an exception into an error status, so callers have a single way of
// seeing failure. Otherwise the verdict lies in the SAX object, which must be asked after reading
// has ended.
util::Status run_sax(RecordSax& sax, auto&& input) {
    try {
        util::JsonReader<RecordSax>(sax, input).read();
    } catch (const std::exception& e) {  // allocation failure; the SAX itself never throws
        return util::fail(std::string("could not read JSON: ") + e.what());
    }
    return sax.outcome();
}

}  // namespace

// --- public writers ------------------------------------------------------------------------

void write_json(std::string& out, const PhotoExif& v) {
    // The keys follow the order of the RecordFields table, and absent values are written as null
    // rather than left out. Both readers accept these keys, so a new field has to be added here,
    // in the table and in set().
    out += "{\"capturedAt\":";
    put(out, v.captured_at);
    out += ",\"width\":";
    put(out, v.width);
    out += ",\"height\":";
    put(out, v.height);
    out += ",\"cameraMake\":";
    put(out, v.camera_make);
    out += ",\"cameraModel\":";
    put(out, v.camera_model);
    out += ",\"lensModel\":";
    put(out, v.lens_model);
    out += ",\"aperture\":";
    put(out, v.aperture);
    out += ",\"exposureTime\":";
    put(out, v.exposure_time);
    out += ",\"exposureBias\":";
    put(out, v.exposure_bias);
    out += ",\"focalLength\":";
    put(out, v.focal_length);
    out += ",\"iso\":";
    put(out, v.iso);
    out += ",\"orientation\":";
    put(out, v.orientation);
    out += ",\"colorSpace\":";
    put(out, v.color_space);
    out += '}';
}

void write_json(std::string& out, const ScanEntry& v) {
    out += "{\"fileName\":";
    put(out, v.file_name());
    out += ",\"relativePath\":";
    put(out, v.relative_path());
    out += ",\"extension\":";
    put(out, v.extension());
    out += ",\"sizeBytes\":";
    put(out, v.size_bytes);
    out += ",\"modifiedAt\":";
    put(out, v.modified_at());
    out += ",\"isDirectory\":";
    put(out, v.is_directory);
    out += ",\"photoExif\":";
    // This null is what the ScanEntry setter reads back as an empty photo_exif.
    if (v.photo_exif) {
        write_json(out, *v.photo_exif);
    } else {
        out += "null";
    }
    out += ",\"thumbnailR2Key\":";
    put(out, v.thumbnail_r2_key());
    out += ",\"thumbnailContentType\":";
    put(out, v.thumbnail_content_type());
    out += ",\"thumbnailSize\":";
    put(out, v.thumbnail_size);
    out += '}';
}

void write_json(std::string& out, const ScanError& v) {
    out += "{\"path\":";
    put(out, v.path);
    out += ",\"message\":";
    put(out, v.message);
    out += '}';
}

void write_json(std::string& out, const std::vector<ScanEntry>& entries) {
    // Sized up front: doubling a reply of hundreds of megabytes copies it and doubles the peak.
    std::size_t size = 2;
    // The extra 1 is the comma after each entry, and the 2 above are the brackets. For one entry
    // this is a byte more than needed.
    for (const auto& entry : entries) size += written_size_estimate(entry) + 1;
    out.reserve(out.size() + size);
    // Must follow the reserve: the address is the end of the current text, and the size bytes
    // behind it belong to the string only once the capacity is there. A further reallocation would
    // lose the prepared pages.
    platform::prefault_pages(out.data() + out.size(), size);
    out += '[';
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i != 0) out += ',';
        write_json(out, entries[i]);
    }
    out += ']';
}

namespace {

// Everything of a result after its entries.
void write_result_tail(std::string& out, const ScanResult& v) {
    // Starts with a comma, so the caller must already have closed the entries array. Both ways of
    // writing a result end with this function, which keeps their bytes the same.
    out += ",\"errors\":[";
    for (std::size_t i = 0; i < v.errors.size(); ++i) {
        if (i != 0) out += ',';
        write_json(out, v.errors[i]);
    }
    out += "],\"rootPath\":";
    put(out, v.root_path);
    out += ",\"rootTotalBytes\":";
    put(out, v.root_total_bytes);
    out += ",\"rootAvailableBytes\":";
    put(out, v.root_available_bytes);
    out += ",\"scannedAt\":";
    put(out, v.scanned_at);
    out += ",\"skippedEntries\":";
    put(out, v.skipped_entries);
    out += '}';
}

}  // namespace

void write_json(std::string& out, const ScanResult& v) {
    out += "{\"entries\":";
    // Space is reserved inside this call for the entries alone. The tail that follows may make the
    // string grow once more.
    write_json(out, v.entries);
    write_result_tail(out, v);
}

// Writes the same text as write_json, handed to flush in portions. The size is checked after a
// whole entry, so a portion can exceed piece by part of an entry, and the extra eighth in the
// reservation absorbs that: a piece of 64 bytes reserves 72.
void write_json_in_pieces(const ScanResult& v, std::size_t piece,
                          const std::function<bool(std::string& out)>& flush) {
    std::string out;
    out.reserve(piece + piece / 8);
    out += "{\"entries\":[";
    for (std::size_t i = 0; i < v.entries.size(); ++i) {
        if (i != 0) out += ',';
        write_json(out, v.entries[i]);
        // Nothing here empties out, so flush has to take the text and leave the string empty, or
        // the same bytes come round again. A false result ends the writing at once and leaves the
        // JSON incomplete.
        if (out.size() >= piece && !flush(out)) return;
    }
    out += ']';
    write_result_tail(out, v);
    // The last portion is handed over whatever its size, so flush runs at least once even for a
    // result without entries. Its answer no longer matters.
    flush(out);
}

void write_json(std::string& out, const ScanProgress& v) {
    out += "{\"scanId\":";
    put(out, v.scan_id);
    out += ",\"entriesScanned\":";
    put(out, v.entries_scanned);
    out += ",\"bytesScanned\":";
    put(out, v.bytes_scanned);
    out += ",\"files\":";
    put(out, v.files);
    out += ",\"folders\":";
    put(out, v.folders);
    out += ",\"skippedEntries\":";
    put(out, v.skipped_entries);
    out += ",\"currentPath\":";
    put(out, v.current_path);
    out += '}';
}

// --- public readers ------------------------------------------------------------------------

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

util::Result<PhotoExif> read_photo_exif_text(std::string_view text) {
    // nlohmann skips a leading byte-order mark; only blanks may come before the value.
    if (text.starts_with("\xEF\xBB\xBF")) return util::fail("not valid JSON at byte 1");
    PhotoExif exif;
    // The key is empty because text mode has no arguments object to search. The record lives in
    // this function, so a half-filled one is thrown away on failure.
    RecordSax sax(RecordSax::Mode::text, FrameKind::exif, &exif, {}, text);
    Status status = run_sax(sax, text);
    if (!status) return std::move(status).take_error();
    return exif;
}

namespace {

// Common path of the four argument readers. The answer has three forms: an error, an empty
// optional when the key does not occur, or the record. FrameKind and Record must match, because
// RecordSax casts the record's address by kind.
template <class Record, class Text>
util::Result<std::optional<Record>> read_argument(FrameKind kind, const Text& text,
                                                  std::string_view key, nlohmann::json* other_args,
                                                  std::size_t expected_size) {
    Record record;
    std::string_view whole;
    // Pieces have no single view of the whole text, so whole stays empty for them and the expected
    // size guides the reservation.
    if constexpr (std::is_same_v<Text, std::string_view>) whole = text;
    RecordSax sax(RecordSax::Mode::argument, kind, &record, key, whole);
    sax.expect_size(expected_size);
    sax.keep_other_arguments(other_args);
    Status status = run_sax(sax, text);
    // A syntax error may leave the other arguments half built. Marking them discarded gives the
    // caller what nlohmann's parse returns when exceptions are off. A refused record alone does
    // not do this, as the other arguments were still read to the end.
    if (other_args != nullptr && sax.parse_failed())
        *other_args = nlohmann::json::value_t::discarded;
    if (!status) return std::move(status).take_error();
    if (!sax.found()) return std::optional<Record>();
    return std::optional<Record>(std::move(record));
}

}  // namespace

util::Result<std::optional<ScanResult>> read_scan_result_argument(std::string_view args_text,
                                                                  std::string_view key,
                                                                  nlohmann::json* other_args) {
    // The 0 is never consulted for a result text that is not empty, since its own length is known.
    return read_argument<ScanResult>(FrameKind::result, args_text, key, other_args, 0);
}

util::Result<std::optional<ScanResult>> read_scan_result_argument(const TextPieces& pieces,
                                                                  std::size_t expected_size,
                                                                  std::string_view key,
                                                                  nlohmann::json* other_args) {
    return read_argument<ScanResult>(FrameKind::result, pieces, key, other_args, expected_size);
}

util::Result<std::optional<std::vector<ScanEntry>>> read_scan_entries_argument(
    std::string_view args_text, std::string_view key, nlohmann::json* other_args) {
    return read_argument<std::vector<ScanEntry>>(FrameKind::entry_list, args_text, key, other_args,
                                                 0);
}

util::Result<std::optional<std::vector<ScanEntry>>> read_scan_entries_argument(
    const TextPieces& pieces, std::size_t expected_size, std::string_view key,
    nlohmann::json* other_args) {
    return read_argument<std::vector<ScanEntry>>(FrameKind::entry_list, pieces, key, other_args,
                                                 expected_size);
}

}  // namespace scanner
