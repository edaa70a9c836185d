// `udisksctl` with an argument vector; values are attached as "--option=value" so a device name
// can never be read as an option. Whether power-off is offered is read from `udisksctl info`.
#include "platform/udisks.h"

#include <string_view>
#include <vector>

namespace platform {
namespace {

constexpr const char* UDISKSCTL = "udisksctl";

// The value of "Key:" in `udisksctl info` output, quotes removed; empty when absent.
std::string info_value(std::string_view text, std::string_view key) {
    // Walks the text line by line and stops at the first line whose key matches, so the same key
    // in a later section has no effect.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Steps past the newline; on a last line without one, start becomes text.size() + 1 and
        // the loop ends.
        start = end + 1;
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        line.remove_prefix(first);
        // The colon must follow the key directly, so asking for "Drive" matches "Drive: x" but not
        // a longer key such as "DriveX: x". The size test comes first and keeps the index in
        // range.
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') {
            continue;
        }
        std::string_view value = line.substr(key.size() + 1);
        std::size_t begin = value.find_first_not_of(" \t");
        if (begin == std::string_view::npos) return {};
        value.remove_prefix(begin);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) {
            value.remove_suffix(1);
        }
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
            value = value.substr(1, value.size() - 2);
        }
        return std::string(value);
    }
    return {};
}

// Two lookups: the block device's info names its drive object, and that drive's info holds the
// flags. A failed run or a missing value answers false, and eject_block_device then leaves the
// drive powered.
bool can_power_off(const std::string& block_device) {
    util::Result<ProgramOutcome> block =
        run_program({UDISKSCTL, "info", "--block-device=" + block_device});
    if (!block || block->exit_status != 0) return false;
    std::string drive = info_value(block->standard_output, "Drive");
    constexpr std::string_view DRIVES = "/org/freedesktop/UDisks2/drives/";
    // Something must follow the prefix, since the rest becomes the drive's name:
    // "/org/freedesktop/UDisks2/drives/Stick_1" leads to "--drive=Stick_1" in the next call.
    if (!std::string_view(drive).starts_with(DRIVES) || drive.size() == DRIVES.size()) {
        return false;
    }
    util::Result<ProgramOutcome> info =
        run_program({UDISKSCTL, "info", "--drive=" + drive.substr(DRIVES.size())});
    if (!info || info->exit_status != 0) return false;
    const std::string& text = info->standard_output;
    bool detachable =
        info_value(text, "Removable") == "true" || info_value(text, "Ejectable") == "true";
    return detachable && info_value(text, "CanPowerOff") == "true";
}

}  // namespace

util::Result<std::optional<ProgramOutcome>> eject_block_device(const std::string& block_device) {
    util::Result<ProgramOutcome> unmount = run_program(
        {UDISKSCTL, "unmount", "--block-device=" + block_device, "--no-user-interaction"});
    if (!unmount) return std::move(unmount).take_error();
    if (unmount->exit_status != 0) return std::optional<ProgramOutcome>(std::move(*unmount));
    // Asked only after the unmount has succeeded. A drive that cannot be powered off still counts
    // as ejected, because its file system is already unmounted.
    if (!can_power_off(block_device)) return std::optional<ProgramOutcome>();
    util::Result<ProgramOutcome> power_off = run_program(
        {UDISKSCTL, "power-off", "--block-device=" + block_device, "--no-user-interaction"});
    if (!power_off) return std::move(power_off).take_error();
    if (power_off->exit_status != 0) return std::optional<ProgramOutcome>(std::move(*power_off));
    return std::optional<ProgramOutcome>();
}

}  // namespace platform
