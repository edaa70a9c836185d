#include "scanner/relative_path.h"

#include <string>

namespace scanner {

util::Status check_root_path(std::string_view root_path) {
    if (root_path.find('\0') != std::string_view::npos) {
        return util::fail(std::string(NUL_IN_ROOT_PATH_REFUSED));
    }
    return {};
}

util::Result<std::filesystem::path> path_from_relative_path(const std::filesystem::path& root,
                                                            std::string_view relative_path) {
    std::filesystem::path joined = root;
    std::size_t start = 0;
    while (start <= relative_path.size()) {
        std::size_t end = relative_path.find('/', start);
        if (end == std::string_view::npos) end = relative_path.size();
        std::string_view piece = relative_path.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") return util::fail(std::string(PARENT_SEGMENT_REFUSED));
        // The system would read only up to a NUL: "sub\0x" would name the folder "sub".
        if (piece.find('\0') != std::string_view::npos) {
            return util::fail(std::string(NUL_IN_PATH_REFUSED));
        }
        // A piece holds no "/", so operator/ appends it as one component.
        joined /= std::filesystem::path(std::string(piece));
    }
    return joined;
}

}  // namespace scanner
