// The framework's channel: a page makes one with `window.__TOLVANE__.channel(handler)` and
// passes its id to a plug-in command, which then sends that one handler messages while the
// command runs (an update's download progress).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/app.h"

namespace framework {

std::string channel_script(std::uint64_t id, const nlohmann::json& message);

// Safe to use from any thread; delivers only to the web view of the window that made the
// channel, never to the others that may hold a channel of the same id.
class ChannelSender {
  public:
    ChannelSender(App& app, std::string window, std::uint64_t id)
        : app_(&app), window_(std::move(window)), id_(id) {}
    void send(const nlohmann::json& message) const;

  private:
    App* app_;
    std::string window_;
    std::uint64_t id_;
};

// The channel id a page passed as `value`: a positive integer, else none.
std::optional<std::uint64_t> channel_id(const nlohmann::json& value);

}  // namespace framework
