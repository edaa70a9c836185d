#include "framework/channel.h"

#include "util/json_text.h"

namespace framework {

std::string channel_script(std::uint64_t id, const nlohmann::json& message) {
    // Built from the JSON writer only: a message carries outside text (server reasons).
    std::string script = "window.__TOLVANE_CHANNEL__ && window.__TOLVANE_CHANNEL__(";
    util::append_json_number(script, id);
    script.append(", ").append(
        message.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
    script.append(");");
    return script;
}

void ChannelSender::send(const nlohmann::json& message) const {
    // A window closed meanwhile has no one to tell.
    (void)app_->evaluate_script(window_, channel_script(id_, message));
}

std::optional<std::uint64_t> channel_id(const nlohmann::json& value) {
    if (!value.is_number_integer() || value.get<std::int64_t>() <= 0) return std::nullopt;
    return value.get<std::uint64_t>();
}

}  // namespace framework
