#include <mutex>
#include <utility>

#include "framework/app.h"

namespace framework {

struct Reply::Channel {
    std::mutex mutex;  // guards send
    std::function<void(bool, std::string)> send;

    void answer(bool ok, std::string json) {
        std::function<void(bool, std::string)> once;
        {
            std::lock_guard lock(mutex);
            once = std::exchange(send, nullptr);
        }
        if (once) once(ok, std::move(json));
    }

    ~Channel() {
        if (send) send(false, nlohmann::json("Command was dropped without an answer.").dump());
    }
};

Reply::Reply(std::function<void(bool ok, std::string json)> send)
    : channel_(std::make_shared<Channel>()) {
    channel_->send = std::move(send);
}

void Reply::resolve_json(std::string json) {
    if (channel_) channel_->answer(true, std::move(json));
}

void Reply::resolve(const nlohmann::json& value) {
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

const nlohmann::json& Invocation::args() const {
    if (!parsed_) parsed_ = nlohmann::json::parse(args_text, nullptr, false);
    return *parsed_;
}

}  // namespace framework
