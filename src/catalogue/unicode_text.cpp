// ICU does the non-ASCII cases; the all-ASCII path (most file names) stays in plain code.
#include "catalogue/unicode_text.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>

namespace catalogue {

namespace {

bool is_ascii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

// Lower-cases the ASCII letters of `text` from `from` on.
void fold_ascii_letters(std::string& text, std::size_t from) {
    // Working byte by byte is sound in UTF-8, because bytes of multi-byte characters are 0x80 or
    // above and never match A to Z.
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
    }
}

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // ICU's UTF-8 macros index with int32_t, so the text must be shorter than 2 GiB.
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // A negative c marks ill-formed UTF-8; trimming stops there and leaves those bytes in
        // place.
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
        begin = next;
    }
    int32_t end = length;
    // Bounded by begin, so text that is all white space ends as an empty view.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    fold_ascii_letters(out, 0);
    return out;
}

std::string unicode_lower(std::string_view text) {
    std::string out;
    append_unicode_lower(out, text);
    return out;
}

void append_unicode_lower(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    if (is_ascii(text)) {
        out += text;
        fold_ascii_letters(out, start);
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    // "" is ICU's root locale: no Turkish or Lithuanian special cases.
    thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
    // The map is opened once per thread; if that failed, later calls on the thread also append the
    // text unchanged.
    if (!map) {
        out += text;
        return;
    }
    const auto lower_into = [&](std::size_t room) {
        // ICU returns at once when handed a failed status, so the retry needs it cleared.
        status = U_ZERO_ERROR;
        // Resizing may move the buffer, so text must not point into out.
        out.resize(start + room);
        return ucasemap_utf8ToLower(map.get(), out.data() + start, static_cast<int32_t>(room),
                                    text.data(), static_cast<int32_t>(text.size()), &status);
    };
    // Lower-casing can lengthen text: ten "İ" take 20 bytes and become 30, over the 28 offered, so
    // the second call gets exactly 30.
    int32_t needed = lower_into(text.size() + 8);
    if (status == U_BUFFER_OVERFLOW_ERROR) needed = lower_into(static_cast<std::size_t>(needed));
    if (U_FAILURE(status)) {
        out.resize(start);
        out += text;
        return;
    }
    // Cuts the unused room.
    out.resize(start + static_cast<std::size_t>(needed));
}

}  // namespace catalogue
