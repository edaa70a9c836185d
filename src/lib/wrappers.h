// The reply convention shared by every command: a value becomes its JSON text (records by their
// own writers, none as null), an error message is handed over unchanged, and blocking work that
// does not complete answers its command's fixed failure text followed by the cause.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "framework/app.h"
#include "lib/command_args.h"
#include "util/result.h"

namespace lib {

inline std::string reply_json(std::nullptr_t) {
    return "null";
}
inline std::string reply_json(bool value) {
    return value ? "true" : "false";
}
inline std::string reply_json(std::uint64_t value) {
    return std::to_string(value);
}
inline std::string reply_json(const std::string& value) {
    return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Records: their writer `write_json(std::string&, const T&)`, found by argument lookup.
template <class T>
auto reply_json(const T& value)
    -> decltype(write_json(std::declval<std::string&>(), value), std::string()) {
    std::string out;
    write_json(out, value);
    return out;
}

template <class T>
std::string reply_json(const std::optional<T>& value) {
    return value ? reply_json(*value) : std::string("null");
}

template <class T>
std::string reply_json(const std::vector<T>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        out += reply_json(items[i]);
    }
    out += ']';
    return out;
}

inline std::string reply_json(std::monostate) {
    return "null";
}

// Answers with the value's JSON or the message unchanged.
template <class T>
void answer(framework::Reply& reply, const util::Result<T>& result) {
    if (result.ok()) {
        reply.resolve_json(reply_json(result.value()));
    } else {
        reply.reject(result.error());
    }
}

// Answers with JSON text already written, or the message unchanged.
inline void answer_json(framework::Reply& reply, const util::Result<std::string>& json) {
    if (json.ok()) {
        reply.resolve_json(json.value());
    } else {
        reply.reject(json.error());
    }
}

inline void answer(framework::Reply& reply, const util::Status& status) {
    if (status.ok()) {
        reply.resolve_null();
    } else {
        reply.reject(status.error());
    }
}

// The reply of a command function: its value's JSON text, or its message unchanged.
template <class T>
util::Result<std::string> reply_of(util::Result<T> result) {
    if (!result) return std::move(result).take_error();
    return reply_json(*result);
}

inline util::Result<std::string> reply_of(util::Status status) {
    if (!status) return std::move(status).take_error();
    return reply_json(nullptr);
}

// The argument reader over an invocation's parsed arguments and their text.
inline CommandArgs args_of(const framework::Invocation& invocation) {
    return CommandArgs(invocation.command, invocation.args(), invocation.args_text);
}

// The app data folder the catalogue lives in, or the catalogue's message for its absence.
util::Result<std::filesystem::path> catalogue_dir(framework::App& app);

// What a blocking worker's failure says after its command's prefix.
std::string worker_failure_cause(std::exception_ptr error);

}  // namespace lib
