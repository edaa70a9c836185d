/*
 * Rewrites JSON text on its way to out_ so that a long array near the top arrives as marked runs,
 * while other text passes unchanged. put() keeps its scanning state in members, so a string, an
 * escape or an array may straddle two calls. An array is held back at first, then either restored
 * when it closes short or cut at its own commas. finish() comes after the last put(), and once
 * out_ answers false nothing more is sent.
 */
#include "framework/reply_runs.h"

#include <utility>

namespace framework {

ReplyRuns::ReplyRuns(std::function<bool(std::string_view)> out, std::size_t run_bytes)
    : out_(std::move(out)), run_bytes_(run_bytes) {}

bool ReplyRuns::send(std::string_view text) {
    if (ok_ && !text.empty() && !out_(text)) ok_ = false;
    return ok_;
}

// mode_ decides whether the bytes are held or sent and whether they count towards the run, so
// callers must set it first.
bool ReplyRuns::pass(const char* from, const char* to) {
    if (from == to) return ok_;
    std::string_view text(from, static_cast<std::size_t>(to - from));
    if (mode_ != Mode::Plain) run_length_ += text.size();
    if (mode_ == Mode::Holding) {
        held_.append(text);
        return ok_;
    }
    return send(text);
}

bool ReplyRuns::put(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const char* from = p;  // the first byte not yet passed on
    while (ok_ && p < end) {
        if (in_string_) {
            if (escaped_) {
                escaped_ = false;
                ++p;
                continue;
            }
            while (p < end && *p != '"' && *p != '\\') ++p;
            if (p == end) break;
            if (*p == '\\') {
                escaped_ = true;
            } else {
                in_string_ = false;
            }
            ++p;
            continue;
        }
        const char c = *p;
        if (c == '"') {
            in_string_ = true;
        } else if (c == '[' || c == '{') {
            ++depth_;
            // Depth 2 takes in arrays that are direct values of an outermost object. The bracket
            // stays out of held_, because it is written only if the array turns out short.
            if (c == '[' && mode_ == Mode::Plain && depth_ <= 2) {
                pass(from, p);
                from = p + 1;
                mode_ = Mode::Holding;
                array_depth_ = depth_;
                run_length_ = 0;
            }
        } else if (c == ']' || c == '}') {
            if (mode_ != Mode::Plain && depth_ == array_depth_) {
                if (mode_ == Mode::Holding) {
                    // A short array goes back into the text as it was.
                    mode_ = Mode::Plain;
                    send("[");
                    send(held_);
                    held_ = std::string();
                    pass(from, p + 1);
                } else {
                    pass(from, p);
                    mode_ = Mode::Plain;
                    send(std::string_view(&END_MARK, 1));
                }
                from = p + 1;
            }
            --depth_;
        } else if (c == ',' && mode_ != Mode::Plain && depth_ == array_depth_ &&
                   run_length_ + static_cast<std::size_t>(p - from) >= run_bytes_) {
            // The comma between two runs is dropped: the page parses each run as an array.
            if (mode_ == Mode::Holding) {
                // With run_bytes_ at 4, [10,20,30] passes its first comma at 2 bytes and cuts at
                // the second at 5, giving mark, 10,20, mark, 30, end mark, without brackets.
                held_.append(from, p);
                send(std::string_view(&RUN_MARK, 1));
                send(held_);
                held_ = std::string();
                mode_ = Mode::Cutting;
            } else {
                pass(from, p);
            }
            send(std::string_view(&RUN_MARK, 1));
            from = p + 1;
            run_length_ = 0;
        }
        ++p;
    }
    // The rest is passed on now because the next call brings another buffer; run_length_ remembers
    // its size.
    if (ok_) pass(from, end);
    return ok_;
}

bool ReplyRuns::finish() {
    // The text ended inside an array still held, so its opening bracket and contents are released
    // rather than lost.
    if (mode_ == Mode::Holding) {
        mode_ = Mode::Plain;
        send("[");
        send(held_);
        held_ = std::string();
    }
    return ok_;
}

}  // namespace framework
