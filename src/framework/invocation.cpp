/*
 * Carries a command's answer back once and feeds its argument in piece by piece. A Reply holds its
 * channel through a shared pointer; the first answer empties the channel, so later ones do
 * nothing, and a channel destroyed unanswered sends an error itself. ArgumentStream is a bounded
 * queue under one mutex and one condition variable: push waits for room, next waits for a piece,
 * and finish, fail and close_reader wake the waiters. gather_args drains that queue into text,
 * which args parses on first use.
 */
#include <mutex>
#include <utility>

#include "framework/app.h"

namespace framework {

struct Reply::Channel {
    std::mutex mutex;  // guards send
    std::function<void(bool, std::string)> send;
    std::function<void(const ReplyWriter&)> send_written;

    void answer(bool ok, std::string json) {
        std::function<void(bool, std::string)> once;
        {
            std::lock_guard lock(mutex);
            // Of two racing answers one gets the callback and the other gets null. It is called
            // after the lock is released, so a callback that answers again does not deadlock.
            once = std::exchange(send, nullptr);
            send_written = nullptr;
        }
        if (once) once(ok, std::move(json));
    }

    void answer_written(const ReplyWriter& write) {
        std::function<void(bool, std::string)> once;
        std::function<void(const ReplyWriter&)> once_written;
        {
            std::lock_guard lock(mutex);
            // Taken even when the written form is used, so that neither a later answer nor the
            // destructor sends a second one.
            once = std::exchange(send, nullptr);
            once_written = std::exchange(send_written, nullptr);
        }
        if (!once) return;
        if (once_written) {
            once_written(write);
            return;
        }
        std::string json;
        write([&json](std::string_view piece) {
            json.append(piece);
            return true;
        });
        once(true, std::move(json));
    }

    ~Channel() {
        if (send) send(false, nlohmann::json("Command was dropped without an answer.").dump());
    }
};

Reply::Reply(std::function<void(bool ok, std::string json)> send,
             std::function<void(const ReplyWriter& write)> send_written)
    : channel_(std::make_shared<Channel>()) {
    channel_->send = std::move(send);
    channel_->send_written = std::move(send_written);
}

void Reply::resolve_json(std::string json) {
    if (channel_) channel_->answer(true, std::move(json));
}

void Reply::resolve_written(const ReplyWriter& write) {
    if (channel_) channel_->answer_written(write);
}

void Reply::resolve(const nlohmann::json& value) {
    // Bytes that are not valid UTF-8 become replacement characters; the default handler would
    // throw.
    resolve_json(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Reply::reject(std::string_view message) {
    if (channel_) {
        channel_->answer(false,
                         nlohmann::json(std::string(message))
                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}

std::string command_not_found_message(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

bool ArgumentStream::push(std::string piece) {
    std::unique_lock lock(mutex_);
    // A failed stream is read no further, and its reader may never close it: it went with the
    // error, and the sender must not wait for it.
    changed_.wait(lock,
                  [this] { return reader_gone_ || error_ || pieces_.size() < WAITING_PIECES; });
    if (reader_gone_ || error_) return false;
    pieces_.push_back(std::move(piece));
    changed_.notify_all();
    return true;
}

void ArgumentStream::finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

void ArgumentStream::fail(std::string message) {
    std::lock_guard lock(mutex_);
    // The first error is kept, and a failure after finish is ignored.
    if (!finished_ && !error_) error_ = std::move(message);
    changed_.notify_all();
}

bool ArgumentStream::next(std::string& piece) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pieces_.empty() || finished_ || error_; });
    // An error hides pieces still queued, whereas a finished stream is drained before this returns
    // false.
    if (error_ || pieces_.empty()) return false;
    piece = std::move(pieces_.front());
    pieces_.pop_front();
    changed_.notify_all();
    return true;
}

void ArgumentStream::close_reader() {
    std::lock_guard lock(mutex_);
    reader_gone_ = true;
    // Emptied as nobody will read them; a push waiting for room wakes and returns false.
    pieces_.clear();
    changed_.notify_all();
}

std::optional<std::string> ArgumentStream::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

util::Status Invocation::gather_args() {
    if (!args_stream) return {};
    std::shared_ptr<ArgumentStream> stream = std::move(args_stream);
    std::string text;
    text.reserve(stream->expected_size());
    for (std::string piece; stream->next(piece);) text += piece;
    if (auto error = stream->error()) return util::fail(*error);
    args_text = std::move(text);
    // args may have cached a parse of the earlier text.
    parsed_.reset();
    return {};
}

const nlohmann::json& Invocation::args() const {
    // Malformed JSON gives a discarded value, not an exception, and that result is cached too.
    if (!parsed_) parsed_ = nlohmann::json::parse(args_text, nullptr, false);
    return *parsed_;
}

}  // namespace framework
