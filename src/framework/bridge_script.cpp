#include "framework/bridge_script.h"

#include <nlohmann/json.hpp>

#include "framework/bridge_script_source.h"
#include "framework/reply_deflate.h"
#include "framework/reply_runs.h"

namespace framework {

std::string bridge_script(std::string_view token, bool automation) {
    const nlohmann::json settings = {
        {"token", std::string(token)},
        {"large", LARGE_PAYLOAD_BYTES},
        {"part", ARGUMENT_PART_UNITS},
        {"payloadPath", std::string(LARGE_PAYLOAD_PATH)},
        {"encodingHeader", REPLY_ENCODING_HEADER},
        {"encoding", REPLY_ENCODING},
        {"runMark", std::string(1, RUN_MARK)},
        {"endMark", std::string(1, END_MARK)},
        {"automation", automation},
    };
    // Inside a function of its own, so that the page sees no name of the script's file.
    std::string script = "(function () {\n";
    script.append(BRIDGE_SOURCE);
    script.append("installBridge(").append(settings.dump()).append(");\n})();\n");
    return script;
}

std::string event_script(std::string_view event_json, std::string_view payload_json) {
    std::string script = "window.__TOLVANE_DELIVER__ && window.__TOLVANE_DELIVER__(";
    script.append(event_json).append(", ").append(payload_json).append(");");
    return script;
}

std::string answer_script(std::uint64_t id, std::string_view envelope) {
    // As a JSON string, parsed by the page: a literal object would read "__proto__" keys as
    // prototypes. ASCII only, so no line separator ends the script's string.
    std::string script = "window.__TOLVANE_ANSWER__ && window.__TOLVANE_ANSWER__(";
    script.append(std::to_string(id)).append(", ");
    script.append(nlohmann::json(std::string(envelope))
                      .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
    script.append(");");
    return script;
}

std::string dom_event_script(std::string_view event_json, std::string_view detail_json) {
    std::string script = "window.dispatchEvent(new CustomEvent(";
    script.append(event_json).append(", { detail: ").append(detail_json).append(" }));");
    return script;
}

}  // namespace framework
