// The text of an operating-system error in the system's one form:
// "Permission denied (os error 13)".
#pragma once

#include <string>

namespace util {

std::string os_error_text(int error_number);

}  // namespace util
