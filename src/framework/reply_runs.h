// A held reply's text with its long arrays cut into runs of whole elements, so that the page
// parses each run while the rest is still arriving instead of joining and parsing the whole
// text at the end (a 1,000,000-entry scan: 0.9 s to join, 1.6 s to parse, the window frozen).
//
// The marks are control characters, which JSON text never holds unescaped. An array that is
// the reply's value or a member or element of it, and longer than a run, leaves the text: each
// run of its elements follows a RUN_MARK, without the brackets and the comma where it was cut,
// and an END_MARK stands where the array was. `[1,2,3]` cut after 2 reads "\x1e1,2\x1e3\x1d".
// Every other text passes unchanged.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace framework {

constexpr char RUN_MARK = '\x1e';
constexpr char END_MARK = '\x1d';
// A run ends at the first element boundary after this many bytes.
constexpr std::size_t REPLY_RUN_BYTES = std::size_t{1} << 20;

class ReplyRuns {
  public:
    // `out` takes the marked text in order and answers false once nobody reads.
    explicit ReplyRuns(std::function<bool(std::string_view)> out,
                       std::size_t run_bytes = REPLY_RUN_BYTES);

    // False once `out` refused a piece; later calls do nothing.
    bool put(std::string_view text);
    // Passes on what an unfinished text still holds back (JSON that ended inside a short
    // array); the page then fails to parse it, as it would the text itself.
    bool finish();

  private:
    enum class Mode { Plain, Holding, Cutting };
    bool send(std::string_view text);
    // The bytes between `from` and `to` of the current piece, where the mode says.
    bool pass(const char* from, const char* to);

    std::function<bool(std::string_view)> out_;
    std::size_t run_bytes_;
    bool ok_ = true;
    bool in_string_ = false;
    bool escaped_ = false;
    int depth_ = 0;
    Mode mode_ = Mode::Plain;
    // The depth inside the array being held or cut.
    int array_depth_ = 0;
    // While holding: the array's text after its "[", until it is known to be long.
    std::string held_;
    // Bytes of the current run passed on or held so far.
    std::size_t run_length_ = 0;
};

}  // namespace framework
