// The script injected at document start into the top frame of every web view: it defines
// window.__TOLVANE__ (invoke, listen) on the application's own pages only. Its text is
// bridge_script.js, embedded at build time; bridge_script() hands it its settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace framework {

constexpr std::string_view MESSAGE_HANDLER = "tolvane";
constexpr std::string_view APP_ORIGIN = "tolvane://localhost";
// Payloads above this many bytes (argument texts: UTF-16 units) take the large-payload transport
// through the asset scheme instead of the script-message transport.
constexpr std::size_t LARGE_PAYLOAD_BYTES = std::size_t{1} << 20;
// A large argument's text goes in parts of this many UTF-16 units.
constexpr std::size_t ARGUMENT_PART_UNITS = std::size_t{8} << 20;
// The asset scheme's paths of that transport.
constexpr std::string_view LARGE_PAYLOAD_PATH = "/__bridge/";

// `token` travels with every message so that frames of other origins, which cannot read it,
// cannot post commands. `automation` adds the end-to-end tests' view of the bridge.
std::string bridge_script(std::string_view token, bool automation);

// Script delivering one event to the page's listeners; built only from JSON text.
std::string event_script(std::string_view event_json, std::string_view payload_json);
// Hands the page the envelope of its invocation `id`, as a JSON string the page parses.
std::string answer_script(std::uint64_t id, std::string_view envelope);
std::string dom_event_script(std::string_view event_json, std::string_view detail_json);

}  // namespace framework
