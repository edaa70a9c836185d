/*
 * Finds the catalogue's folder for the commands and turns an exception captured in a worker into
 * reply text.
 */
#include "lib/wrappers.h"

#include <exception>

#include "catalogue/connection.h"

namespace lib {

util::Result<std::filesystem::path> catalogue_dir(framework::App& app) {
    return catalogue::resolve_app_data_dir(app.app_data_dir());
}

// Rethrowing is how the captured exception's type is recovered. The pointer must not be null. A
// std::runtime_error("disk full") gives "task panicked: disk full".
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
