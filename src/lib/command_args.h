// Reading a command's arguments: typed getters over the argument object, each answering the
// value or the whole rejection text, which names the key, the command and the reason:
//   Invalid argument "scanId" for command "get_scan_progress": the key is missing
// Absent or null optional values are none; keys that a command does not declare are ignored.
// The two big arguments (a ScanResult, a list of ScanEntry) are streamed from the argument text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app.h"
#include "scanner/scan_records.h"
#include "util/result.h"

namespace lib {

// The menu state that the interface reports with `set_app_menu_state`.
struct AppMenuState {
    bool is_signed_in = false;
    // False in a build that names no workspace service: the sign-in item cannot work.
    bool has_workspace_service = true;

    bool operator==(const AppMenuState&) const = default;
};

// Object {"isSignedIn": bool, "hasWorkspaceService"?: bool} (other keys ignored) or an array of
// exactly the one boolean isSignedIn.
util::Result<AppMenuState> read_app_menu_state(const nlohmann::json& value);

std::string argument_error_text(std::string_view command, std::string_view key,
                                std::string_view reason);

// The argument object parsed key-sorted without the values of `streamed_keys` at its top level,
// for commands whose big arguments are streamed: no DOM of those values is ever built. Text that
// is not JSON gives a discarded value.
nlohmann::json parse_args_except(std::string_view args_text,
                                 std::initializer_list<std::string_view> streamed_keys);

// After a streamed read: the reason its argument was cut short (its page went, a part could not
// be read), so that a text cut short says why, not what the cut left.
util::Status argument_arrived(const framework::Invocation& invocation);

class CommandArgs {
  public:
    // `args` is the argument object parsed key-sorted (a repeated key keeps its later value; a
    // non-object holds no key); `args_text` is the text it was parsed from. Both must outlive
    // this reader.
    CommandArgs(std::string_view command, const nlohmann::json& args, std::string_view args_text);

    // For a command with one big argument: a single pass over `args_text` reads `key` into its
    // record and the other arguments into an object this reader owns. The streamed value is
    // handed out once, by scan_result / scan_entries with the same key.
    static CommandArgs with_streamed_scan_result(std::string_view command,
                                                 std::string_view args_text, std::string_view key);
    static CommandArgs with_streamed_scan_entries(std::string_view command,
                                                  std::string_view args_text, std::string_view key);
    // The same over the invocation's argument as it arrives, or over its text.
    static CommandArgs with_streamed_scan_result(const framework::Invocation& invocation,
                                                 std::string_view key);
    static CommandArgs with_streamed_scan_entries(const framework::Invocation& invocation,
                                                  std::string_view key);

    util::Result<std::string> text(std::string_view key) const;
    // A root path (of a scan, a drive, a folder) as text; one holding NUL is refused with the
    // scanner's own text before anything reaches the system.
    util::Result<std::string> root_path(std::string_view key) const;
    util::Result<std::optional<std::string>> optional_text(std::string_view key) const;
    util::Result<bool> boolean(std::string_view key) const;
    util::Result<std::optional<bool>> optional_boolean(std::string_view key) const;
    util::Result<std::uint64_t> unsigned64(std::string_view key) const;
    util::Result<std::uint32_t> unsigned32(std::string_view key) const;
    util::Result<std::uint16_t> unsigned16(std::string_view key) const;
    util::Result<std::optional<std::uint64_t>> optional_unsigned64(std::string_view key) const;
    util::Result<std::vector<std::string>> text_list(std::string_view key) const;
    // One of `choices` (e.g. the thumbnail resource mode), null or absent; other strings refused.
    util::Result<std::optional<std::string>> optional_choice(
        std::string_view key, std::initializer_list<std::string_view> choices) const;

    // Streamed from the argument text (read from `args` only when no text was given).
    util::Result<std::vector<scanner::ScanEntry>> scan_entries(std::string_view key) const;
    util::Result<scanner::ScanResult> scan_result(std::string_view key) const;

    // A record read by `reader` from the parsed value. `unrepeated_keys` are the record's keys
    // that the argument text must not give twice in the value (the parsed object cannot tell).
    template <class T>
    util::Result<T> record(std::string_view key, util::Result<T> (*reader)(const nlohmann::json&),
                           std::initializer_list<std::string_view> unrepeated_keys = {}) const {
        const nlohmann::json* value = find(key);
        if (value == nullptr) return missing(key);
        if (unrepeated_keys.size() != 0) {
            if (auto repeated = repeated_key(key, unrepeated_keys)) return refuse(key, *repeated);
        }
        auto read = reader(*value);
        if (!read) return refuse(key, read.error());
        return read;
    }

    util::Result<AppMenuState> app_menu_state(std::string_view key) const;

    std::string_view command() const { return command_; }

  private:
    const nlohmann::json* find(std::string_view key) const;  // null: absent
    util::Error missing(std::string_view key) const;
    util::Error refuse(std::string_view key, std::string_view reason) const;
    // The reason to refuse when the value of `key` in the text gives one of `keys` twice.
    std::optional<std::string> repeated_key(std::string_view key,
                                            std::initializer_list<std::string_view> keys) const;
    template <class T>
    util::Result<T> unsigned_value(std::string_view key, int bits) const;
    // The one read behind scan_entries and scan_result: the streamed value (handed out once),
    // else the streaming reader over the text, else the reader of the parsed value.
    template <class T, class ReadValue, class ReadText>
    util::Result<T> big_argument(std::string_view key,
                                 std::optional<util::Result<std::optional<T>>>& streamed,
                                 ReadValue read_value, ReadText read_text) const;
    template <class Read, class Slot>
    static CommandArgs streamed_from(const framework::Invocation& invocation, std::string_view key,
                                     Read read, Slot slot);

    const nlohmann::json& args() const { return owned_args_ ? *owned_args_ : *args_; }

    std::string_view command_;
    const nlohmann::json* args_ = nullptr;
    std::string_view args_text_;
    // Set by the streaming constructors.
    std::optional<nlohmann::json> owned_args_;
    std::string streamed_key_;
    mutable std::optional<util::Result<std::optional<scanner::ScanResult>>> streamed_result_;
    mutable std::optional<util::Result<std::optional<std::vector<scanner::ScanEntry>>>>
        streamed_entries_;
};

}  // namespace lib
