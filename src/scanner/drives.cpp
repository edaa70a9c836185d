// Listing applies the name tests before the disk-image probe, so folders dropped by name never
// cost a probe. Eject canonicalises first and then insists that the mount holding the path sits
// strictly below the volumes folder: the system disk can never be handed to udisks.
#include "scanner/drives.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "platform/udisks.h"
#include "platform/volumes.h"
#include "scanner/scan_paths.h"
#include "util/json_text.h"
#include "util/os_error.h"

namespace scanner {
namespace {

// The standard 64-bit FNV-1a parameters. Changing either one changes the fingerprints, so values
// kept from an earlier run would no longer match.
constexpr std::uint64_t FNV_OFFSET_BASIS = 14695981039346656037ull;
constexpr std::uint64_t FNV_PRIME = 1099511628211ull;

void fnv1a(std::uint64_t& hash, std::string_view bytes) {
    // unsigned char matters: a plain char may be signed, and a byte such as 0xFF would then be
    // sign-extended and flip the upper bits of the hash too.
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= FNV_PRIME;
    }
}

// Changes only A to Z and ignores the locale, so the bytes of multi-byte characters pass through
// unchanged.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_folder(const std::filesystem::path& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A failed probe counts as "not a disk image", so the drive stays listed. Lower-casing is needed
// because volume_kind answers "Disk Image".
bool probe_says_disk_image(const std::filesystem::path& path) {
    util::Result<std::string> kind = platform::volume_kind(path);
    return kind && ascii_lower(display_path(*kind)).find("disk image") != std::string::npos;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view SPACE = " \t\n\r\v\f";
    std::size_t first = text.find_first_not_of(SPACE);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

// Prefers what the tool wrote to standard error, then standard output, then a fixed sentence when
// both are blank. Trimming comes before the empty test, so output of just a newline counts as
// blank.
std::string eject_failure(const platform::ProgramOutcome& outcome) {
    std::string error = display_path(outcome.standard_error);
    std::string detail(trim(error));
    if (detail.empty()) {
        std::string output = display_path(outcome.standard_output);
        detail = std::string(trim(output));
    }
    if (detail.empty()) return std::string(EJECT_FAILED_SILENTLY);
    return std::string(EJECT_FAILED) + detail;
}

void append_optional(std::string& out, const std::optional<std::uint64_t>& value) {
    if (value) {
        util::append_json_number(out, *value);
    } else {
        out += "null";
    }
}

}  // namespace

void write_json(std::string& out, const MountedDrive& value) {
    out += "{\"name\":";
    util::append_json_string(out, value.name);
    out += ",\"mountPath\":";
    util::append_json_string(out, value.mount_path);
    out += ",\"fingerprint\":";
    util::append_json_string(out, value.fingerprint);
    out += ",\"isRemovable\":";
    out += value.is_removable ? (*value.is_removable ? "true" : "false") : "null";
    out += ",\"totalBytes\":";
    append_optional(out, value.total_bytes);
    out += ",\"availableBytes\":";
    append_optional(out, value.available_bytes);
    out += ",\"detectionNotes\":[";
    for (std::size_t i = 0; i < value.detection_notes.size(); ++i) {
        if (i) out += ',';
        util::append_json_string(out, value.detection_notes[i]);
    }
    out += "]}";
}

void write_json(std::string& out, const std::vector<MountedDrive>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        write_json(out, values[i]);
    }
    out += ']';
}

std::string device_text(std::optional<std::uint64_t> device) {
    // Device 2065 (major 8, minor 17) gives "2065", while low bits of 0xFFFFFFFF read as -1 and
    // give "18446744073709551615".
    if (!device) return {};
    auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(*device));
    return std::to_string(static_cast<std::uint64_t>(static_cast<std::int64_t>(low)));
}

std::string drive_fingerprint(std::string_view mount_path, std::string_view name,
                              std::string_view device) {
    std::uint64_t hash = FNV_OFFSET_BASIS;
    // 0xFF never occurs in valid UTF-8, so closing each part with it keeps the parts apart: "ab"
    // then "c" and "a" then "bc" feed different bytes to the hash.
    const std::string_view SEPARATOR("\xff", 1);
    fnv1a(hash, mount_path);
    fnv1a(hash, SEPARATOR);
    fnv1a(hash, name);
    fnv1a(hash, SEPARATOR);
    fnv1a(hash, device);
    fnv1a(hash, SEPARATOR);
    // Sixteen digits and the closing zero; the format pads with leading zeros, so the length is
    // constant.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::vector<MountedDrive> platform_mounted_drives() {
    std::filesystem::path root = platform::volumes_root();
    std::error_code error;
    // A volumes folder that is missing or unreadable gives an empty list.
    std::filesystem::directory_iterator entries(root, error);
    if (error) return {};

    std::vector<MountedDrive> drives;
    std::set<std::string> seen;
    // increment reports trouble through error instead of throwing, and the drives found up to then
    // are kept.
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        const std::string raw_name = it->path().filename().native();
        std::filesystem::path path = root / raw_name;
        if (!is_folder(path)) continue;
        // The two name tests apply to valid text only; a name with other bytes goes straight to
        // the probe.
        bool name_is_text = is_valid_utf8(raw_name);
        if (name_is_text && raw_name == "Macintosh HD") continue;
        if (name_is_text && ascii_lower(raw_name).starts_with("dmg.")) continue;
        if (probe_says_disk_image(path)) continue;

        MountedDrive drive;
        drive.mount_path = display_path(path.native());
        // A name that is not valid UTF-8 is replaced by the display form of the whole path, which
        // then also enters the fingerprint.
        drive.name = name_is_text && !raw_name.empty() ? raw_name : drive.mount_path;
        drive.fingerprint = drive_fingerprint(drive.mount_path, drive.name,
                                              device_text(platform::folder_device(path)));
        drive.is_removable = true;
        drive.total_bytes = platform::volume_total_bytes(path);
        drive.available_bytes = platform::volume_available_bytes(path);
        drive.detection_notes = {std::string(DRIVE_DETECTION_NOTE)};
        // The first of two raw names that display alike wins.
        if (!seen.insert(drive.mount_path).second) continue;
        drives.push_back(std::move(drive));
    }
    std::stable_sort(
        drives.begin(), drives.end(),
        [](const MountedDrive& a, const MountedDrive& b) { return a.mount_path < b.mount_path; });
    return drives;
}

util::Status eject_mounted_drive(std::string_view mount_path) {
    util::Result<std::string> table = platform::read_mount_table();
    // An unreadable table becomes empty text; no mount is then found and the eject is refused.
    return eject_mounted_drive(mount_path, table ? std::string_view(*table) : std::string_view());
}

util::Status eject_mounted_drive(std::string_view mount_path, std::string_view mount_table) {
    std::error_code error;
    std::filesystem::path canonical =
        std::filesystem::canonical(std::filesystem::path(std::string(mount_path)), error);
    if (error) return util::fail(std::string(EJECT_NOT_FOUND) + util::os_error_text(error.value()));

    // Both sides are resolved before they are compared, so a link inside the volumes folder that
    // points elsewhere does not pass as a volume.
    std::filesystem::path volumes = std::filesystem::canonical(platform::volumes_root(), error);
    if (error || !platform::path_is_within(canonical, volumes)) {
        return util::fail(std::string(EJECT_NOT_EXTERNAL));
    }
    std::optional<platform::MountRecord> mount =
        platform::mount_holding(canonical, platform::parse_mount_table(mount_table));
    // The path alone is not enough. A plain folder /media/u/docs on the system disk is held by
    // "/", which lies outside the volumes folder; and if /media/u is itself a mount, it equals
    // that folder instead of lying below it. Both are refused.
    if (!mount || mount->mount_point == volumes ||
        !platform::path_is_within(mount->mount_point, volumes)) {
        return util::fail(std::string(EJECT_NOT_EXTERNAL));
    }

    // The mount's source goes to udisks, not the path, so a folder deep inside a drive ejects the
    // whole drive.
    util::Result<std::optional<platform::ProgramOutcome>> ejected =
        platform::eject_block_device(mount->source);
    if (!ejected) return util::fail(std::string(EJECT_NOT_STARTED) + ejected.error());
    // The outer result fails when the tool could not start; the inner optional is filled when a
    // step ran and failed.
    if (*ejected) return util::fail(eject_failure(**ejected));
    return {};
}

}  // namespace scanner
