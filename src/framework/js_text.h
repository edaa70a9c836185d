// Texts read out of JavaScript values with their length, so that a NUL inside a text is kept
// and compared like any other character (a C string would end there).
#pragma once

#include <jsc/jsc.h>

#include <string>

namespace framework {

// The element at `index` of `array` when it is a string, else the empty text.
std::string js_array_text(JSCValue* array, guint index);

}  // namespace framework
