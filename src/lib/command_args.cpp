// Typed argument getters for the command wrappers. Values are judged by the shared value rules
// (util/json_text.h), so an argument and a record field refuse the same value with the same
// words. The parsed object cannot show a repeated key; where a record refuses one, the argument
// text is scanned for it.
#include "lib/command_args.h"

#include <algorithm>

#include "scanner/relative_path.h"
#include "util/json_text.h"

namespace lib {

namespace {

// Used when the value is neither an object nor an array. The second text is for an empty array and
// says one element because the array form carries only the sign-in flag.
constexpr std::string_view APP_MENU_STATE_EXPECTING = "struct AppMenuState";
constexpr std::string_view APP_MENU_STATE_LENGTH = "struct AppMenuState with 1 element";

bool contains(std::initializer_list<std::string_view> keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Builds the DOM of the argument object but drops, without building them, the values of the
// streamed top-level keys.
class SkippingDomSax {
  public:
    // The false tells the library's DOM builder not to throw on a parse error. Both the result and
    // the list of skipped keys are only referred to, so they must outlive the parse.
    SkippingDomSax(nlohmann::json& result, std::initializer_list<std::string_view> skipped)
        : dom_(result, false), skipped_(skipped) {}

    // In each of these handlers a dropped event short-circuits to true, which keeps the parser
    // going without the DOM builder seeing it; any other event is forwarded and the builder's
    // answer decides.
    bool null() { return value() || dom_.null(); }
    bool boolean(bool v) { return value() || dom_.boolean(v); }
    bool number_integer(std::int64_t v) { return value() || dom_.number_integer(v); }
    bool number_unsigned(std::uint64_t v) { return value() || dom_.number_unsigned(v); }
    bool number_float(double v, const std::string& s) { return value() || dom_.number_float(v, s); }
    bool string(std::string& v) { return value() || dom_.string(v); }
    bool binary(nlohmann::json::binary_t& v) { return value() || dom_.binary(v); }
    bool start_object(std::size_t n) { return start() || dom_.start_object(n); }
    bool start_array(std::size_t n) { return start() || dom_.start_array(n); }
    bool end_object() { return end() || dom_.end_object(); }
    bool end_array() { return end() || dom_.end_array(); }
    bool key(std::string& k) {
        // Keys inside a dropped value go with it, whatever their name.
        if (skip_depth_ > 0) return true;
        // Depth 1 means a direct member of the outermost object, so a nested key of the same name
        // is kept. With "result" skipped, {"result":{"a":[1]},"b":2} builds {"b":2}: the key sets
        // skip_next_, the object and the array raise skip_depth_ to 2, their ends bring it back to
        // 0, and "b" is forwarded.
        if (depth_ == 1 && contains(skipped_, k)) {
            skip_next_ = true;
            return true;
        }
        return dom_.key(k);
    }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::json::exception& e) {
        return dom_.parse_error(position, token, e);
    }

  private:
    // Each answers true when the event belongs to a dropped value.
    bool value() {
        if (skip_depth_ > 0) return true;
        // Reads and clears the mark in one step, so that exactly one value is dropped after a
        // skipped key.
        return std::exchange(skip_next_, false);
    }
    bool start() {
        // The first container after a skipped key uses up the mark; those nested inside it are
        // recognised by skip_depth_ and only deepen the count.
        if (skip_depth_ > 0 || std::exchange(skip_next_, false)) {
            ++skip_depth_;
            return true;
        }
        ++depth_;
        return false;
    }
    bool end() {
        // The end that brings the count to 0 closes the dropped value itself, and the next key is
        // looked at normally again.
        if (skip_depth_ > 0) {
            --skip_depth_;
            return true;
        }
        --depth_;
        return false;
    }

    // This type is from the library's internal detail namespace, so a library upgrade may change
    // it.
    nlohmann::detail::json_sax_dom_parser<nlohmann::json> dom_;
    std::initializer_list<std::string_view> skipped_;
    // Counts only the open containers that are kept. Those inside a dropped value are counted in
    // skip_depth_, so depth_ is still 1 when the dropped value ends.
    int depth_ = 0;
    int skip_depth_ = 0;
    bool skip_next_ = false;
};

// Finds, in the value of the top-level `key` (its last occurrence), the first of `keys` that
// its object gives twice.
class RepeatedKeySax {
  public:
    RepeatedKeySax(std::string_view key, std::initializer_list<std::string_view> keys)
        : key_(key), keys_(keys) {}

    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(std::int64_t) { return value(); }
    bool number_unsigned(std::uint64_t) { return value(); }
    bool number_float(double, const std::string&) { return value(); }
    bool string(std::string&) { return value(); }
    bool binary(nlohmann::json::binary_t&) { return value(); }
    bool start_object(std::size_t) { return start(true); }
    bool start_array(std::size_t) { return start(false); }
    bool end_object() { return end(); }
    bool end_array() { return end(); }
    bool key(std::string& k) {
        if (depth_ == 1) {
            // A further occurrence of the key starts afresh, matching the DOM, where the last
            // value wins. For key "m", {"m":{"a":1,"a":2},"m":{"a":1}} reports nothing.
            at_target_ = k == key_;
            if (at_target_) {
                seen_.clear();
                repeated_.reset();
            }
        } else if (depth_ == 2 && in_target_object_ && contains(keys_, k)) {
            if (std::find(seen_.begin(), seen_.end(), k) != seen_.end()) {
                // Only the first repetition is kept: the keys a, b, b, a report b.
                if (!repeated_) repeated_ = k;
            } else {
                seen_.push_back(k);
            }
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) {
        // Stops the parse; a repetition found before the broken place is still held in repeated_.
        return false;
    }

    const std::optional<std::string>& repeated() const { return repeated_; }

  private:
    bool value() {
        // A plain value has no keys to compare, so the target is done with as soon as one arrives.
        if (depth_ == 1) at_target_ = false;
        return true;
    }
    bool start(bool object) {
        if (depth_ == 1) {
            // Must be worked out before at_target_ is cleared. An array under the key does not
            // count, as the keys sought belong to the value's own object.
            in_target_object_ = at_target_ && object;
            at_target_ = false;
        }
        ++depth_;
        return true;
    }
    bool end() {
        --depth_;
        // Back at depth 1 the top-level value has closed, so keys of later values are not taken
        // for the target's.
        if (depth_ == 1) in_target_object_ = false;
        return true;
    }

    std::string_view key_;
    std::initializer_list<std::string_view> keys_;
    int depth_ = 0;
    bool at_target_ = false;
    bool in_target_object_ = false;
    std::vector<std::string> seen_;
    std::optional<std::string> repeated_;
};

}  // namespace

// Both names are written as JSON strings. Key "limit", command "search" and reason "the key is
// missing" give: Invalid argument "limit" for command "search": the key is missing.
std::string argument_error_text(std::string_view command, std::string_view key,
                                std::string_view reason) {
    std::string out = "Invalid argument ";
    util::append_json_string(out, key);
    out += " for command ";
    util::append_json_string(out, command);
    out += ": ";
    out += reason;
    return out;
}

// Accepts two forms: an object, where isSignedIn is required and unknown keys are ignored, or an
// array with the sign-in flag as its one element. The array form leaves has_workspace_service at
// its default.
util::Result<AppMenuState> read_app_menu_state(const nlohmann::json& value) {
    if (value.is_object()) {
        const auto it = value.find("isSignedIn");
        if (it == value.end()) return util::fail(util::missing_key_message("isSignedIn"));
        auto signed_in = util::token_boolean(util::json_token(*it));
        if (!signed_in) return std::move(signed_in).take_error();
        AppMenuState state{signed_in.value()};
        // An absent key keeps the member's default, but a key that is present must hold a valid
        // boolean.
        if (const auto service = value.find("hasWorkspaceService"); service != value.end()) {
            auto has_service = util::token_boolean(util::json_token(*service));
            if (!has_service) return std::move(has_service).take_error();
            state.has_workspace_service = has_service.value();
        }
        return state;
    }
    if (value.is_array()) {
        if (value.empty()) return util::fail(util::wrong_length_message(0, APP_MENU_STATE_LENGTH));
        // The first element is judged before the length, so an array with a wrong first element
        // and a surplus one reports the wrong element; [true,false] is refused for its length of
        // 2.
        auto signed_in = util::token_boolean(util::json_token(value[0]));
        if (!signed_in) return std::move(signed_in).take_error();
        if (value.size() > 1) {
            return util::fail(
                util::wrong_length_message(value.size(), util::EXPECTED_FEWER_ELEMENTS));
        }
        return AppMenuState{signed_in.value()};
    }
    return util::fail(util::wrong_type_message(util::json_token(value), APP_MENU_STATE_EXPECTING));
}

nlohmann::json parse_args_except(std::string_view args_text,
                                 std::initializer_list<std::string_view> streamed_keys) {
    nlohmann::json result;
    SkippingDomSax sax(result, streamed_keys);
    bool ok = false;
    try {
        // The final true asks for strict parsing: anything but white space after the arguments
        // makes the parse fail.
        ok = nlohmann::json::sax_parse(args_text.begin(), args_text.end(), &sax,
                                       nlohmann::json::input_format_t::json, true);
    } catch (const std::exception&) {
        ok = false;
    }
    // A partly built result is not handed out. The discarded value is what missing later
    // recognises as arguments that are not valid JSON.
    if (!ok) return nlohmann::json(nlohmann::json::value_t::discarded);
    return result;
}

// Keeps the address of args, not a copy, so that object must outlive the reader.
CommandArgs::CommandArgs(std::string_view command, const nlohmann::json& args,
                         std::string_view args_text)
    : command_(command), args_(&args), args_text_(args_text) {}

CommandArgs CommandArgs::with_streamed_scan_result(std::string_view command,
                                                   std::string_view args_text,
                                                   std::string_view key) {
    // args_ needs an object to point at that outlives this call, hence the static; the arguments
    // actually read go into owned_args_.
    static const nlohmann::json NO_ARGS;
    CommandArgs args(command, NO_ARGS, args_text);
    // Must exist before the read below, which fills it through a pointer with the arguments other
    // than the streamed one.
    args.owned_args_.emplace();
    args.streamed_key_ = key;
    args.streamed_result_.emplace(
        scanner::read_scan_result_argument(args_text, key, &*args.owned_args_));
    return args;
}

util::Status argument_arrived(const framework::Invocation& invocation) {
    // An invocation without a stream passes at once, as there is no arrival that could have
    // failed.
    if (invocation.args_stream) {
        if (auto error = invocation.args_stream->error()) return util::fail(*error);
    }
    return {};
}

// Reads `key` with `read` (pieces, expected size, key, other arguments) over the argument's
// parts as they arrive, into the reader's `slot`.
template <class Read, class Slot>
CommandArgs CommandArgs::streamed_from(const framework::Invocation& invocation,
                                       std::string_view key, Read read, Slot slot) {
    static const nlohmann::json NO_ARGS;
    // The stream must be present; both callers test for it first. The slot is a pointer to member
    // that selects streamed_result_ or streamed_entries_.
    framework::ArgumentStream& stream = *invocation.args_stream;
    // No whole text exists in this case, so the text stays empty. After the streamed value has
    // been taken, big_argument therefore looks in the parsed arguments instead.
    CommandArgs args(invocation.command, NO_ARGS, {});
    args.owned_args_.emplace();
    args.streamed_key_ = key;
    auto value = read([&stream](std::string& piece) { return stream.next(piece); },
                      stream.expected_size(), key, &*args.owned_args_);
    // Done whether the read gave a value or an error; the outcome itself is kept in the slot and
    // reported when the argument is asked for.
    stream.close_reader();
    (args.*slot).emplace(std::move(value));
    return args;
}

CommandArgs CommandArgs::with_streamed_scan_result(const framework::Invocation& invocation,
                                                   std::string_view key) {
    if (!invocation.args_stream) {
        return with_streamed_scan_result(invocation.command, invocation.args_text, key);
    }
    // The lambda stands in for read_scan_result_argument because an overloaded function cannot be
    // passed as a template argument by its name alone.
    return streamed_from(
        invocation, key,
        [](const auto&... read) { return scanner::read_scan_result_argument(read...); },
        &CommandArgs::streamed_result_);
}

CommandArgs CommandArgs::with_streamed_scan_entries(const framework::Invocation& invocation,
                                                    std::string_view key) {
    // Without a stream the arguments are already there as one text, and the overload below reads
    // them from it.
    if (!invocation.args_stream) {
        return with_streamed_scan_entries(invocation.command, invocation.args_text, key);
    }
    return streamed_from(
        invocation, key,
        [](const auto&... read) { return scanner::read_scan_entries_argument(read...); },
        &CommandArgs::streamed_entries_);
}

CommandArgs CommandArgs::with_streamed_scan_entries(std::string_view command,
                                                    std::string_view args_text,
                                                    std::string_view key) {
    static const nlohmann::json NO_ARGS;
    CommandArgs args(command, NO_ARGS, args_text);
    args.owned_args_.emplace();
    args.streamed_key_ = key;
    // The read happens here, but its error is only stored: scan_entries reports it for this key,
    // and missing quotes it for any other required key that was not found.
    args.streamed_entries_.emplace(
        scanner::read_scan_entries_argument(args_text, key, &*args.owned_args_));
    return args;
}

// Arguments that are not an object, including discarded ones, answer nullptr for each key. A key
// holding null is found, so the getters decide what null means. The pointer leads into the parsed
// arguments and must not be kept beyond them.
const nlohmann::json* CommandArgs::find(std::string_view key) const {
    const nlohmann::json& all = args();
    if (!all.is_object()) return nullptr;
    const auto it = all.find(key);
    return it == all.end() ? nullptr : &*it;
}

util::Error CommandArgs::missing(std::string_view key) const {
    // A text that stopped being readable part-way leaves the keys after that point unread: say
    // why it stopped, not that the key is missing.
    const auto unread = [&](const std::string& why) {
        return refuse(key, "the arguments could not be read: " + why);
    };
    // Stored read errors come first, since they explain why a key was not found better than the
    // two general reasons below. big_argument empties the slot, so this applies only until the
    // streamed value is taken.
    if (streamed_result_ && !*streamed_result_) return unread(streamed_result_->error());
    if (streamed_entries_ && !*streamed_entries_) return unread(streamed_entries_->error());
    if (args().is_discarded()) return refuse(key, "the arguments are not valid JSON");
    return refuse(key, "the key is missing");
}

util::Error CommandArgs::refuse(std::string_view key, std::string_view reason) const {
    return util::fail(argument_error_text(command_, key, reason));
}

util::Result<std::string> CommandArgs::text(std::string_view key) const {
    const nlohmann::json* value = find(key);
    // Absence and a wrong value take separate paths: missing looks for the cause in the arguments
    // as a whole, while refuse passes on what the value rule said.
    if (value == nullptr) return missing(key);
    auto text = util::token_text(util::json_token(*value));
    if (!text) return refuse(key, text.error());
    return text;
}

util::Result<std::string> CommandArgs::root_path(std::string_view key) const {
    auto path = text(key);
    if (!path) return path;
    // The path check's own error is returned unchanged, without the argument and command names
    // that refuse would add.
    if (auto checked = scanner::check_root_path(*path); !checked) {
        return std::move(checked).take_error();
    }
    return path;
}

util::Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
    const nlohmann::json* value = find(key);
    // Arguments that are not an object also end here, because find answers nullptr for them; it
    // takes a required getter to report those.
    if (value == nullptr) return std::optional<std::string>();
    auto text = util::token_optional_text(util::json_token(*value));
    if (!text) return refuse(key, text.error());
    return text;
}

util::Result<bool> CommandArgs::boolean(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) return missing(key);
    auto flag = util::token_boolean(util::json_token(*value));
    if (!flag) return refuse(key, flag.error());
    return flag;
}

util::Result<std::optional<bool>> CommandArgs::optional_boolean(std::string_view key) const {
    const nlohmann::json* value = find(key);
    // Null is handled here because token_boolean is the getter for a required flag; null and an
    // absent key both give an empty optional.
    if (value == nullptr || value->is_null()) return std::optional<bool>();
    auto flag = util::token_boolean(util::json_token(*value));
    if (!flag) return refuse(key, flag.error());
    return std::optional<bool>(flag.value());
}

template <class T>
util::Result<T> CommandArgs::unsigned_value(std::string_view key, int bits) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) return missing(key);
    auto number = util::token_unsigned(util::json_token(*value), bits);
    if (!number) return refuse(key, number.error());
    // The cast relies on token_unsigned having held the number to the given width, so T and bits
    // must agree: unsigned16 passes 16, which allows at most 65535.
    return static_cast<T>(number.value());
}

util::Result<std::uint64_t> CommandArgs::unsigned64(std::string_view key) const {
    return unsigned_value<std::uint64_t>(key, 64);
}
util::Result<std::uint32_t> CommandArgs::unsigned32(std::string_view key) const {
    return unsigned_value<std::uint32_t>(key, 32);
}
util::Result<std::uint16_t> CommandArgs::unsigned16(std::string_view key) const {
    return unsigned_value<std::uint16_t>(key, 16);
}

util::Result<std::optional<std::uint64_t>> CommandArgs::optional_unsigned64(
    std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) return std::optional<std::uint64_t>();
    auto number = util::token_optional_unsigned(util::json_token(*value), 64);
    if (!number) return refuse(key, number.error());
    return number;
}

util::Result<std::vector<std::string>> CommandArgs::text_list(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) return missing(key);
    if (!value->is_array()) {
        return refuse(key, util::wrong_type_message(util::json_token(*value), util::EXPECTED_LIST));
    }
    std::vector<std::string> list;
    list.reserve(value->size());
    // The first bad element refuses the whole list, and the error names the key but not the
    // position: ["a",5] gives no partial list. An empty array gives an empty list.
    for (const auto& element : *value) {
        auto text = util::token_text(util::json_token(element));
        if (!text) return refuse(key, text.error());
        list.push_back(std::move(text).value());
    }
    return list;
}

util::Result<std::optional<std::string>> CommandArgs::optional_choice(
    std::string_view key, std::initializer_list<std::string_view> choices) const {
    auto text = optional_text(key);
    // An error, an absent value and an allowed choice are returned as they are. The order matters:
    // value() may be read only after the error test, and the text only after the empty test. The
    // comparison is exact, including case.
    if (!text || !text.value() || contains(choices, *text.value())) return text;
    std::string reason = "wrong value: found string ";
    util::append_json_string(reason, *text.value());
    reason += ", expected one of ";
    bool first = true;
    for (const auto choice : choices) {
        if (!first) reason += ", ";
        first = false;
        util::append_json_string(reason, choice);
    }
    return refuse(key, reason);
}

template <class T, class ReadValue, class ReadText>
util::Result<T> CommandArgs::big_argument(std::string_view key,
                                          std::optional<util::Result<std::optional<T>>>& streamed,
                                          ReadValue read_value, ReadText read_text) const {
    // Three sources are tried in order: the value already streamed for this key, the parsed
    // arguments when there is no text, and otherwise the argument text.
    if (streamed && key == streamed_key_) {
        // The value is moved out and the slot emptied, so a large argument is not copied and can
        // be taken from the slot once. A second call goes on to the other sources.
        auto value = std::move(*streamed);
        streamed.reset();
        if (!value) return refuse(key, value.error());
        // An error and an empty optional mean different things: the read failed, or it succeeded
        // without meeting the key.
        if (!value.value()) return missing(key);
        return std::move(*value.value());
    }
    // Without text only the parsed arguments can hold the value, and find tells whether the key is
    // there.
    if (args_text_.empty()) {
        const nlohmann::json* value = find(key);
        if (value == nullptr) return missing(key);
        auto read = read_value(*value);
        if (!read) return refuse(key, read.error());
        return read;
    }
    auto read = read_text(args_text_, key);
    if (!read) return refuse(key, read.error());
    if (!read.value()) return missing(key);
    return std::move(*read.value());
}

util::Result<std::vector<scanner::ScanEntry>> CommandArgs::scan_entries(
    std::string_view key) const {
    // T follows from the slot's type. The lambda picks the overload that takes the whole text and
    // no place for the other arguments.
    return big_argument(key, streamed_entries_, scanner::read_scan_entries,
                        [](std::string_view text, std::string_view name) {
                            return scanner::read_scan_entries_argument(text, name);
                        });
}

util::Result<scanner::ScanResult> CommandArgs::scan_result(std::string_view key) const {
    return big_argument(key, streamed_result_, scanner::read_scan_result,
                        [](std::string_view text, std::string_view name) {
                            return scanner::read_scan_result_argument(text, name);
                        });
}

std::optional<std::string> CommandArgs::repeated_key(
    std::string_view key, std::initializer_list<std::string_view> keys) const {
    // Works on the argument text, so a reader built from a stream, whose text is empty, finds no
    // repetition.
    RepeatedKeySax sax(key, keys);
    try {
        // The parse result is not looked at, since broken JSON is reported by the getters; a
        // repetition met before the break still counts.
        nlohmann::json::sax_parse(args_text_.begin(), args_text_.end(), &sax,
                                  nlohmann::json::input_format_t::json, true);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!sax.repeated()) return std::nullopt;
    return util::repeated_key_message(*sax.repeated());
}

util::Result<AppMenuState> CommandArgs::app_menu_state(std::string_view key) const {
    // The list holds the same two names that read_app_menu_state looks up, so a field added there
    // belongs here as well.
    return record<AppMenuState>(key, read_app_menu_state, {"isSignedIn", "hasWorkspaceService"});
}

}  // namespace lib
