// Base64 with the standard alphabet ("+", "/") and "=" padding, no line breaks.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace util {

std::string base64_encode(std::string_view bytes);

// Refuses text that is not canonical padded Base64 (a length that is not a multiple of 4, any
// character outside the alphabet, whitespace included, "=" anywhere but the last one or two
// places, or non-zero unused bits); the message names the offset. The empty text is zero bytes.
Result<std::string> base64_decode(std::string_view text);

}  // namespace util
