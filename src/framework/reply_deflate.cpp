// Blocks of a few megabytes are deflated side by side on threads of their own and sent in order.
// Each is a deflate stream of its own ended by a sync flush (byte-aligned, not final), so that
// the blocks joined read as one stream; an empty final block ends it.
#include "framework/reply_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <system_error>
#include <utility>

namespace framework {

namespace {

// The fastest level: deflating must keep ahead of the hand-over, not squeeze the last bytes.
constexpr int LEVEL = 1;
// Negative window bits: raw deflate, as "deflate-raw" reads it.
constexpr int RAW_WINDOW_BITS = -15;
constexpr int MEMORY_LEVEL = 8;
constexpr std::size_t BLOCK_BYTES = std::size_t{4} << 20;
// Blocks being deflated at once; the writer waits for the oldest beyond that.
constexpr std::size_t BLOCKS_IN_FLIGHT = 4;

// One block as its own raw deflate stream: sync-flushed, or finished when `last`. Empty on a
// compressor failure (a block never deflates to nothing).
std::string deflated_block(const std::string& text, bool last) {
    z_stream z{};
    if (deflateInit2(&z, LEVEL, Z_DEFLATED, RAW_WINDOW_BITS, MEMORY_LEVEL, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        return {};
    }
    std::string out(deflateBound(&z, text.size()) + 16, '\0');
    // zlib does not write through next_in; a block is far below 4 GiB.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    bool done =
        last ? status == Z_STREAM_END : status == Z_OK && z.avail_in == 0 && z.avail_out > 0;
    out.resize(done ? out.size() - z.avail_out : 0);
    deflateEnd(&z);
    return out;
}

}  // namespace

struct ReplyDeflater::Blocks {
    std::string filling;
    std::deque<std::future<std::string>> in_flight;
};

ReplyDeflater::ReplyDeflater(std::function<bool(std::string_view)> out)
    : blocks_(std::make_unique<Blocks>()), out_(std::move(out)) {}

// Blocks still being deflated are waited for by their futures.
ReplyDeflater::~ReplyDeflater() = default;

bool ReplyDeflater::put(std::string_view text) {
    while (ok_ && !text.empty()) {
        std::string& filling = blocks_->filling;
        std::size_t step = std::min(text.size(), BLOCK_BYTES - filling.size());
        filling.append(text.substr(0, step));
        text.remove_prefix(step);
        if (filling.size() == BLOCK_BYTES) launch(false);
    }
    return ok_;
}

bool ReplyDeflater::finish() {
    if (ok_) launch(true);
    while (ok_ && !blocks_->in_flight.empty()) send_oldest();
    return ok_;
}

void ReplyDeflater::launch(bool last) {
    auto text = std::make_shared<std::string>(std::exchange(blocks_->filling, std::string()));
    try {
        blocks_->in_flight.push_back(
            std::async(std::launch::async, [text, last] { return deflated_block(*text, last); }));
    } catch (const std::system_error&) {
        // No thread to be had: deflated here.
        std::promise<std::string> here;
        here.set_value(deflated_block(*text, last));
        blocks_->in_flight.push_back(here.get_future());
    }
    // Blocks already done go at once, so that a slow writer's reply flows too.
    auto& in_flight = blocks_->in_flight;
    while (ok_ && !in_flight.empty() &&
           (in_flight.size() > BLOCKS_IN_FLIGHT ||
            in_flight.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
        send_oldest();
    }
}

void ReplyDeflater::send_oldest() {
    std::string block = blocks_->in_flight.front().get();
    blocks_->in_flight.pop_front();
    if (block.empty() || !out_(block)) ok_ = false;
}

}  // namespace framework
