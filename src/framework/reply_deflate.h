// A large reply deflated as it is written. WebKit hands a scheme body to the page at a few tens
// of megabytes a second here, and a scan's JSON shrinks about eightfold at the fastest level, so
// the page inflates it ("deflate-raw" in a DecompressionStream) sooner than the plain text would
// arrive. Raw deflate, no header: the page knows the encoding from the response's header.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace framework {

// The response header naming the body's encoding, and its one value.
constexpr const char* REPLY_ENCODING_HEADER = "X-Tolvane-Encoding";
constexpr const char* REPLY_ENCODING = "deflate-raw";

class ReplyDeflater {
  public:
    // `out` takes each deflated piece in order and answers false once nobody reads.
    explicit ReplyDeflater(std::function<bool(std::string_view)> out);
    ~ReplyDeflater();
    ReplyDeflater(const ReplyDeflater&) = delete;
    ReplyDeflater& operator=(const ReplyDeflater&) = delete;

    // False once `out` refused a piece (or the compressor failed); later calls do nothing.
    // Output comes in blocks of a few megabytes of text, so a short reply comes at finish().
    bool put(std::string_view text);
    // Ends the stream; only a finished stream inflates without an error.
    bool finish();

  private:
    struct Blocks;
    // Hands the block being filled to a thread of its own; `last` ends the stream.
    void launch(bool last);
    void send_oldest();

    std::unique_ptr<Blocks> blocks_;
    std::function<bool(std::string_view)> out_;
    bool ok_ = true;
};

}  // namespace framework
