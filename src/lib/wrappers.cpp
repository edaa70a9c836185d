#include "lib/wrappers.h"

#include <exception>

namespace lib {

std::string worker_failure_cause(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return std::string("task panicked: ") + thrown.what();
    } catch (...) {
        return "task panicked";
    }
}

}  // namespace lib
