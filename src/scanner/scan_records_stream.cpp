// The streaming (SAX) reader of the scan records, for PhotoExif text and the two big command
// arguments, without a DOM of the value. The subtle rule: an argument object is judged as
// nlohmann would parse it — a repeated key keeps its later value, and the first wrong key in
// ascending byte order is the one reported — so the reader keeps every field's latest outcome
// until the object closes instead of stopping at the first fault it meets in text order.
#include "scanner/scan_records.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>
#include <type_traits>

#include "scanner/scan_record_fields.h"
#include "util/json_reader.h"
#include "util/json_text.h"

namespace scanner {

namespace {

// The kinds of value that can be open at once. The first four are records with a field table, the
// two lists hold records of one type, and `arguments` is the outer object of a command's
// arguments.
enum class FrameKind : std::uint8_t {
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
    // Field positions in this table are the numbers used throughout the reader: as indexes, as bit
    // positions in `seen` and `failed`, and as element positions in the array form.
    std::span<const FieldInfo> fields;
    // Field positions in the order in which refused fields are looked through when an object
    // closes, as opposed to the declared order of `fields`.
    std::span<const std::uint8_t> sorted;
    std::size_t min_array;
    std::string_view expecting;
    std::string_view length_text;
    // Stores a token that is not built as a child frame and answers whether the field accepts it.
    // `record` must point to the record type this table was made for, since the function casts it
    // back unchecked.
    Status (*set)(void* record, std::size_t field, const JsonToken& token);
    // Resets a compound field and answers where its value is built, with the frame kind.
    void* (*begin_child)(void* record, std::size_t field, FrameKind& kind);
};

// Builds the table once per record type, on first use. The lambdas capture nothing, so they
// convert to plain function pointers, and the non-template RecordSax can handle every record
// through `void*`.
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
                // A fresh PhotoExif each time, so a repeated key starts from empty and keeps
                // nothing of the earlier value.
                r.photo_exif.emplace();
                return &*r.photo_exif;
            } else if constexpr (std::is_same_v<R, ScanResult>) {
                // Field 0 must stay the entries list in the field table; any other field that gets
                // here is taken to be the errors list.
                if (field == 0) {
                    kind = FrameKind::entry_list;
                    r.entries.clear();
                    return &r.entries;
                }
                kind = FrameKind::error_list;
                r.errors.clear();
                return &r.errors;
            } else {
                (void)r;
                (void)field;
                // This record type has no compound fields, so there is nothing to build. The null
                // must not reach a child frame, which would write through it.
                return nullptr;
            }
        },
    };
    return ops;
}

// Only record kinds have a table of their own. List and argument frames would fall into the
// default and get the ScanResult table, so callers must deal with those kinds before asking.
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

// The state of one open object or array. Frames are reused from a stack, so their strings keep
// their capacity from one entry to the next.
struct Frame {
    FrameKind kind = FrameKind::arguments;
    bool array_form = false;
    bool done = false;      // outcome fixed: the rest of the value is only skipped
    bool overflow = false;  // array form: more elements than fields
    int field = -1;         // object form: field of the last key (-1: skip its value)
    // The field of the enclosing record that this value fills, handed back to it on closing. It is
    // -1 for list elements and for the document's own value, which fill no field.
    int parent_field = -1;
    // Elements met so far in the array form; it picks the next field and appears in the
    // wrong-length message.
    std::size_t count = 0;
    // One bit per field whose key was met with a value, accepted or refused. A refused required
    // field therefore counts as present and is reported as wrong, not as missing.
    std::uint32_t seen = 0;
    std::uint32_t failed = 0;  // object form: fields whose latest value was refused
    // The record or list being filled, whose type follows from `kind`. It stays valid because a
    // list gets no further element while one of its elements is open.
    void* target = nullptr;
    std::string error;
    // The latest refusal of each field, with room for the 13 fields of PhotoExif. An entry means
    // something only while its bit in `failed` is set, so stale texts from an earlier use of the
    // frame do no harm.
    std::array<std::string, 13> field_errors;
};

// Receives parse events and builds the record in place. An event has one of three destinations:
// the DOM parser for other arguments, a skipped value that is only counted for nesting, or the top
// frame. Handlers return false only to stop the parse; a refused value in argument mode is
// recorded and reading goes on, since a later repeat may replace it.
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

    // Must be called before reading starts, as the hint is used once, when the first entry list
    // opens.
    void expect_size(std::size_t size) { size_hint_ = size; }

    // Other arguments go to `other_args` (when given) as nlohmann would parse them.
    void keep_other_arguments(nlohmann::json* other_args) {
        // The false turns off the DOM parser's exceptions for parse errors. Those are reported
        // through json_error() here and never passed on to it.
        if (other_args != nullptr) dom_.emplace(*other_args, false);
    }

    bool null() {
        if (forwarding()) return dom_->null();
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

    // Forwarded and skipped objects are dealt with first, so top() is asked only about a frame
    // that is being built.
    bool key(std::string& key) {
        if (forward_depth_ > 0) return dom_->key(key);
        if (skip_depth_ > 0) return true;
        Frame& f = top();
        if (f.kind == FrameKind::arguments) {
            // In the argument frame `field` is just a marker: 0 means the next value is the wanted
            // one, -1 that it is not.
            f.field = key == key_ ? 0 : -1;
            if (f.field < 0 && dom_) {
                // The DOM parser gets the key now and its value with the next event. For
                // {"a":[1],"k":2} with "k" wanted, "a" sets the flag, the array raises the forward
                // depth to 1, its end brings it back to 0, and "k" is handled here again.
                forward_next_ = true;
                return dom_->key(key);
            }
            return true;
        }
        const RecordOps& ops = ops_of(f.kind);
        // An unknown key leaves -1, so its value is skipped without an error in either mode.
        f.field = -1;
        for (std::size_t i = 0; i < ops.fields.size(); ++i) {
            if (ops.fields[i].key == key) f.field = static_cast<int>(i);
        }
        // The bit is set once the first value has been read, so a repeat is caught at its key,
        // before its value can overwrite anything.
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
        // An abort also stops the parse, so its message comes first. A syntax error comes before a
        // refused value, because text that is not JSON has no argument to judge.
        if (aborted_) return util::fail(root_error_);
        if (parse_error_) {
            const std::string where = " at byte " + std::to_string(position_);
            // Once the one value has closed, a syntax error can only come from what follows it.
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
    // For scalars: inside a forwarded container everything is passed on; otherwise the flag covers
    // exactly one value and is cleared as it is read.
    bool forwarding() {
        if (forward_depth_ > 0) return true;
        return std::exchange(forward_next_, false);
    }
    // For containers: the same one-shot test, but a forwarded start also raises the depth, so that
    // the matching end goes to the DOM parser too.
    bool forwarding_start() {
        if (forward_depth_ == 0 && !std::exchange(forward_next_, false)) return false;
        ++forward_depth_;
        return true;
    }

    Frame& top() { return frames_[depth_ - 1]; }

    // Resets every field of a reused frame except `field_errors`, which `failed` guards. Growing
    // the stack may move the frames, so a Frame reference taken before this call must not be used
    // after it.
    Frame& push(FrameKind kind, bool array_form, void* target, int parent_field) {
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
        // The text draft is shared by all entries, so leftovers of the previous entry, perhaps a
        // refused one, must go before this one starts.
        if (kind == FrameKind::entry) entry_texts_.clear();  // entries never nest
        if (kind == FrameKind::entry_list && array_form) reserve_entries(target);
        return f;
    }

    // Growing a vector of entries moves every entry again; no entry is shorter than 24 bytes, so
    // the text's size bounds the list (text still arriving: its expected size). Pages that are
    // never written are never resident, so the bound costs no memory.
    void reserve_entries(void* target) {
        // Done for the first list only. A text of 2400 bytes reserves room for 100 entries.
        if (std::exchange(reserved_, true)) return;
        const std::size_t size = text_.empty() ? size_hint_ : text_.size();
        try {
            static_cast<std::vector<ScanEntry>*>(target)->reserve(size / 24);
        } catch (const std::exception&) {
            // Only a faster start is lost.
        }
    }

    bool abort(std::string message) {
        aborted_ = true;
        root_error_ = std::move(message);
        return false;
    }

    // Runs each time the wanted key's value starts, wiping the record and the earlier outcome. In
    // {"k":5,"k":{...}} the refusal of 5 is forgotten and only the object counts.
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
        // Text mode reports the first fault in written order, so it stops here.
        if (!status && mode_ == Mode::text) return abort(std::move(status).take_error().message);
        // Positions cannot repeat, so in the array form the first refusal is final and the
        // remaining elements no longer matter.
        if (f.array_form) {
            if (!status) {
                f.done = true;
                f.error = std::move(status).take_error().message;
            }
            return true;
        }
        // The later value decides: a field given first a wrong value and then a right one has its
        // `failed` bit set and then cleared, and the object is accepted.
        const std::uint32_t bit = 1u << field;
        f.seen |= bit;
        if (status) {
            f.failed &= ~bit;
        } else {
            f.failed |= bit;
            f.field_errors[static_cast<std::size_t>(field)] =
                std::move(status).take_error().message;
        }
        return true;
    }

    void root_outcome(Status status) {
        // The flag is taken first, because the next line moves the message out of `status`.
        root_failed_ = !status.ok();
        root_error_ = status ? std::string() : std::move(status).take_error().message;
    }

    // The field that a value in record frame `f` belongs to, or -1 to skip the value.
    int next_field(Frame& f) {
        if (!f.array_form) {
            const int field = f.field;
            // A key stands for one value, so the field is used up as it is read.
            f.field = -1;
            return field;
        }
        if (f.done) {
            // Counting goes on after an overflow so the message can give the full length. With two
            // fields and five elements, the third sets `overflow` and the last two raise the count
            // to 5.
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

    // Handles every value that is not a container. Where it lands depends on the top frame: the
    // wanted argument itself, a list element, or a field of a record.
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
                // The marker is cleared before the refusal is recorded, so only the value right
                // after the wanted key is judged.
                f.field = -1;
                reset_root();
                root_outcome(util::fail(util::wrong_type_message(token, root_expecting())));
                return true;
            case FrameKind::entry_list:
            case FrameKind::error_list:
                if (f.done) return true;
                // List elements are always records, so a scalar settles the list's outcome and
                // later elements are skipped.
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

    // Opens an object or array: it pushes a frame if the value is to be built, or sets the skip
    // depth to 1 if it is to be ignored. The matching end() undoes whichever was done.
    bool start(bool array) {
        if (skip_depth_ > 0) {
            // Nested containers only raise the count. For [[1],2] it goes 1, 2, 1, 0, and the next
            // event is handled normally again.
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
                // The size -1 is nlohmann's value for a length not known in advance. The outer
                // object is opened by hand here and closed in end(), since only its other members
                // are forwarded.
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
                // A list has no object form, while a result may come as an object or as an array
                // of its fields.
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
                    // The element is built in place at the back of the list; end() removes it
                    // again if it is refused.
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
                // PhotoExif can be written as an object or as an array, the list fields only as an
                // array, and a scalar field takes neither.
                const bool accepted =
                    info.kind == FieldKind::exif || (info.kind != FieldKind::scalar && array);
                if (!accepted) {
                    // The refused container's contents still arrive as events, so they are skipped
                    // while its own token goes through the field's usual setter for the outcome.
                    skip_depth_ = 1;
                    return field_outcome(f, field,
                                         set_field(f, static_cast<std::size_t>(field), token));
                }
                FrameKind kind = FrameKind::exif;
                void* child = ops.begin_child(f.target, static_cast<std::size_t>(field), kind);
                push(kind, array, child, field);
                return true;
            }
        }
    }

    // An entry's texts are gathered in the draft instead of being set one by one in the packed
    // block; end() applies them together.
    Status set_field(Frame& f, std::size_t field, const JsonToken& token) {
        if (f.kind == FrameKind::entry && EntryTextDraft::slot_of(field) >= 0) {
            return entry_texts_.set(EntryTextDraft::slot_of(field), token);
        }
        return ops_of(f.kind).set(f.target, field, token);
    }

    // Judges a closing frame without changing it. Faults in an object are looked for only here,
    // when the latest outcome of every field is known.
    Status frame_outcome(const Frame& f) const {
        if (f.kind == FrameKind::entry_list || f.kind == FrameKind::error_list) {
            if (f.done) return util::fail(f.error);
            return {};
        }
        const RecordOps& ops = ops_of(f.kind);
        if (f.array_form) {
            // Tested before `done`, which an overflow sets too, but without an error text.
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
            // The first refused field in sorted order is reported, whatever order the text had.
            // Missing required fields are looked for only when no field is refused.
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

    // Closes the innermost container, judges it and passes the outcome to the frame below, so a
    // fault deep inside climbs one level at each closing until it reaches the argument.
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
        // The texts reach the entry only once it is accepted; a refused entry is dropped or
        // replaced, so packing its texts would be wasted work.
        if (f.kind == FrameKind::entry && status) {
            entry_texts_.apply(*static_cast<ScanEntry*>(f.target));
        }
        // Popping only lowers the depth and destroys no frame, so `f` and its strings stay usable
        // until the next push.
        const int parent_field = f.parent_field;
        --depth_;
        // In argument mode the argument frame lies beneath every other and returned above, so this
        // is reached only for PhotoExif text.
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
                        // Removes the half-built element. Earlier ones stay, but the list as a
                        // whole is now refused.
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
                return field_outcome(parent, parent_field, std::move(status));
        }
    }

    Mode mode_;
    FrameKind root_kind_;
    void* root_;
    std::string_view key_;
    std::string_view text_;
    std::size_t size_hint_ = 0;
    bool reserved_ = false;
    std::optional<nlohmann::detail::json_sax_dom_parser<nlohmann::json>> dom_;
    // Open containers being passed to the DOM parser. This and `skip_depth_` are never above zero
    // together, since forwarding starts only at a member of the argument object and ends with it.
    int forward_depth_ = 0;
    bool forward_next_ = false;
    std::vector<Frame> frames_;
    // Frames in use. `frames_` is usually longer, so its size says nothing about nesting.
    std::size_t depth_ = 0;
    std::size_t skip_depth_ = 0;
    bool found_ = false;
    bool root_failed_ = false;
    bool root_complete_ = false;
    bool aborted_ = false;
    bool parse_error_ = false;
    std::size_t position_ = 0;
    std::string root_error_;
    EntryTextDraft entry_texts_;
};

// Reads the whole input, either a text or a source of pieces, and gives the final outcome. An
// exception becomes an error without marking a parse failure, so parse_failed() stays false for
// it.
util::Status run_sax(RecordSax& sax, auto&& input) {
    try {
        util::JsonReader<RecordSax>(sax, input).read();
    } catch (const std::exception& e) {  // allocation failure; the SAX itself never throws
        return util::fail(std::string("could not read JSON: ") + e.what());
    }
    return sax.outcome();
}

}  // namespace

util::Result<PhotoExif> read_photo_exif_text(std::string_view text) {
    // nlohmann skips a leading byte-order mark; only blanks may come before the value.
    if (text.starts_with("\xEF\xBB\xBF")) return util::fail("not valid JSON at byte 1");
    PhotoExif exif;
    RecordSax sax(RecordSax::Mode::text, FrameKind::exif, &exif, {}, text);
    Status status = run_sax(sax, text);
    if (!status) return std::move(status).take_error();
    return exif;
}

namespace {

template <class Record, class Text>
util::Result<std::optional<Record>> read_argument(FrameKind kind, const Text& text,
                                                  std::string_view key, nlohmann::json* other_args,
                                                  std::size_t expected_size) {
    Record record;
    std::string_view whole;
    // A text in pieces has no size to look at, so `whole` stays empty and the list is reserved
    // from `expected_size` instead.
    if constexpr (std::is_same_v<Text, std::string_view>) whole = text;
    RecordSax sax(RecordSax::Mode::argument, kind, &record, key, whole);
    sax.expect_size(expected_size);
    sax.keep_other_arguments(other_args);
    Status status = run_sax(sax, text);
    // Done before the status is returned, so the caller finds the discarded value together with
    // the error and not a half-filled object.
    if (other_args != nullptr && sax.parse_failed())
        *other_args = nlohmann::json::value_t::discarded;
    if (!status) return std::move(status).take_error();
    // Valid JSON without the key, or one that is not an object, such as 5, is no error: the result
    // holds an empty optional.
    if (!sax.found()) return std::optional<Record>();
    return std::optional<Record>(std::move(record));
}

}  // namespace

util::Result<std::optional<ScanResult>> read_scan_result_argument(std::string_view args_text,
                                                                  std::string_view key,
                                                                  nlohmann::json* other_args) {
    // The 0 is not used as a hint here, because the size of the text itself is known.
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
