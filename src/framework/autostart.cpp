// The entry is read and written with GKeyFile, which applies the string escaping of values (a
// backslash becomes "\\"); the argument quoting of Exec is done here, before that escaping.
// Written under a temporary name and renamed, so a reader never sees half a file.
#include "framework/autostart.h"

#include <glib.h>

#include <algorithm>
#include <system_error>

namespace framework {

namespace {

// Characters that force an argument into double quotes. The percent sign is absent because
// doubling alone is enough for it.
constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`";
constexpr const char* GROUP = "Desktop Entry";

// Takes ownership of the error and frees it, so the caller must not touch it afterwards.
std::string gerror_text(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return text;
}

std::filesystem::path entry_path(const AutostartEntry& entry) {
    return entry.folder / entry.file_name;
}

}  // namespace

// The percent signs are doubled first, then the result is quoted if needed: "a $5%" turns into "a
// $5%%" and is written with surrounding quotes and a backslash before the dollar sign.
// desktop_exec_split undoes both steps.
std::string desktop_exec_quote(std::string_view argument) {
    std::string doubled;
    for (char c : argument) {
        doubled += c;
        if (c == '%') doubled += '%';
    }
    // An empty argument is written as a pair of quotes, since otherwise it would vanish between
    // the separating spaces.
    bool quote = argument.empty() || doubled.find_first_of(RESERVED) != std::string::npos;
    if (!quote) return doubled;
    std::string out = "\"";
    for (char c : doubled) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Splits on spaces and tabs outside quotes. A quoted stretch may adjoin plain text and stays in
// the same argument, so a"b c"d yields the single argument ab cd. Outside quotes a backslash is an
// ordinary character.
util::Result<std::vector<std::string>> desktop_exec_split(std::string_view exec) {
    std::vector<std::string> arguments;
    std::string current;
    // Tells an empty quoted argument, which must be kept, from a run of separators, which adds
    // nothing.
    bool in_argument = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (c == ' ' || c == '\t') {
            if (in_argument) arguments.push_back(std::move(current));
            current.clear();
            in_argument = false;
            continue;
        }
        in_argument = true;
        if (c == '"') {
            bool closed = false;
            // Uses the outer index, so after the closing quote the outer loop carries on with the
            // character behind it.
            for (++i; i < exec.size(); ++i) {
                if (exec[i] == '\\' && i + 1 < exec.size()) {
                    current += exec[++i];
                } else if (exec[i] == '"') {
                    closed = true;
                    break;
                } else {
                    current += exec[i];
                }
            }
            if (!closed) return util::fail("unterminated quote in Exec");
        } else {
            current += c;
        }
    }
    if (in_argument) arguments.push_back(std::move(current));
    // A doubled percent is a literal one, quoted or not.
    for (auto& argument : arguments) {
        std::string plain;
        for (std::size_t i = 0; i < argument.size(); ++i) {
            plain += argument[i];
            // Skips the second percent of a pair: "50%%" becomes "50%" and "%%%%" becomes "%%". A
            // single percent, as in "%U", is left alone.
            if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%') ++i;
        }
        argument = std::move(plain);
    }
    return arguments;
}

// A missing file is a plain false, while a file that cannot be loaded as a key file is an error.
util::Result<bool> autostart_registered(const AutostartEntry& entry) {
    std::string path = entry_path(entry).string();
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return false;
    GKeyFile* file = g_key_file_new();
    GError* error = nullptr;
    if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, &error)) {
        g_key_file_free(file);
        return util::fail(path + ": " + gerror_text(error));
    }
    // An absent Hidden key reads as false, because the lookup error is ignored.
    bool hidden = g_key_file_get_boolean(file, GROUP, "Hidden", nullptr);
    gchar* exec = g_key_file_get_string(file, GROUP, "Exec", nullptr);
    std::string exec_text = exec != nullptr ? exec : "";
    g_free(exec);
    g_key_file_free(file);
    if (hidden) return false;
    auto argv = desktop_exec_split(exec_text);
    // An Exec that is missing, empty or cannot be split counts as not registered rather than as an
    // error. The path is compared as text, so another spelling of the same file does not match.
    if (!argv.ok() || argv->empty() || argv->front() != entry.executable) return false;
    for (const auto& wanted : entry.arguments) {
        // Starts after the executable so that it cannot pass for an argument. Order does not
        // matter and extra arguments are tolerated.
        if (std::find(argv->begin() + 1, argv->end(), wanted) == argv->end()) return false;
    }
    return true;
}

// Builds the entry from an empty key file, so an existing one is replaced whole: keys added by
// hand are lost and Hidden=true goes away.
util::Status register_autostart(const AutostartEntry& entry) {
    if (entry.executable.empty()) return util::fail("the executable's path is not known");
    std::error_code made;
    std::filesystem::create_directories(entry.folder, made);
    // Tests the error code, not the return value, because create_directories also returns false
    // when the folder already exists.
    if (made) return util::fail(entry.folder.string() + ": " + made.message());

    // With the executable "/opt/my app/run" and the argument "--hidden", the value is "/opt/my
    // app/run" in double quotes, a space, then --hidden bare.
    std::string exec = desktop_exec_quote(entry.executable);
    // Appended in two steps: `" " + text` trips g++ 12's -Wrestrict false positive at -O3.
    for (const auto& argument : entry.arguments) {
        exec += ' ';
        exec += desktop_exec_quote(argument);
    }
    GKeyFile* file = g_key_file_new();
    g_key_file_set_string(file, GROUP, "Type", "Application");
    g_key_file_set_string(file, GROUP, "Name", entry.app_name.c_str());
    g_key_file_set_string(file, GROUP, "Exec", exec.c_str());
    if (!entry.icon_name.empty())
        g_key_file_set_string(file, GROUP, "Icon", entry.icon_name.c_str());
    g_key_file_set_boolean(file, GROUP, "Terminal", FALSE);
    g_key_file_set_boolean(file, GROUP, "X-GNOME-Autostart-enabled", TRUE);
    gsize length = 0;
    // The text is an allocation of its own, so the key file can be freed at once, but data needs
    // its own g_free after writing.
    gchar* data = g_key_file_to_data(file, &length, nullptr);
    g_key_file_free(file);

    std::string path = entry_path(entry).string();
    GError* error = nullptr;
    // g_file_set_contents writes a temporary file in the folder and renames it.
    bool written = g_file_set_contents(path.c_str(), data, static_cast<gssize>(length), &error);
    g_free(data);
    if (!written) return util::fail(gerror_text(error));
    return {};
}

AutostartEntry application_autostart_entry(std::string app_name,
                                           std::vector<std::string> arguments) {
    AutostartEntry entry;
    entry.folder = std::filesystem::path(g_get_user_config_dir()) / "autostart";
    // The file name does not depend on app_name, so registering under another name replaces the
    // same entry.
    entry.file_name = "tolvane.desktop";
    entry.app_name = std::move(app_name);
    // autostart_registered compares Exec with this same value, so an entry written for an
    // executable at another path reads as not registered.
    entry.executable = executable_path_at_start();
    entry.icon_name =
        TOLVANE_BUNDLE_IDENTIFIER;  // the name the desktop entry's icon is installed under
    entry.arguments = std::move(arguments);
    return entry;
}

// The handler keeps its own copy of the entry and reads the file anew for every is_enabled, so
// outside edits are noticed. Each branch answers the invocation exactly once, and an unknown
// command is rejected.
Plugin autostart_plugin(AutostartEntry entry) {
    return Plugin{
        "autostart",
        [entry = std::move(entry)](App&, const std::string& command, Invocation invocation) {
            if (command == "is_enabled") {
                auto registered = autostart_registered(entry);
                registered.ok() ? invocation.reply.resolve(registered.value())
                                : invocation.reply.reject(registered.error());
            } else if (command == "enable") {
                auto status = register_autostart(entry);
                status.ok() ? invocation.reply.resolve_null()
                            : invocation.reply.reject(status.error());
            } else {
                invocation.reply.reject("Command plugin:autostart|" + command + " not found");
            }
        }};
}

}  // namespace framework
