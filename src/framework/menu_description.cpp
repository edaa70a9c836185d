// Reading accelerators of the form "Modifier+...+Key" into GTK's accelerator syntax, without
// a display: key names come from GDK's keyval table.
#include <gdk/gdk.h>

#include <cctype>
#include <vector>

#include "framework/menu.h"

namespace framework {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Matched without regard to case; an empty part is no modifier, so "Ctrl++A" fails here.
std::optional<std::string> modifier(std::string_view part) {
    std::string name = lower(part);
    if (name == "cmdorctrl" || name == "commandorcontrol" || name == "ctrl" || name == "control" ||
        name == "cmd" || name == "command") {
        return "<Control>";
    }
    if (name == "shift") return "<Shift>";
    if (name == "alt" || name == "option") return "<Alt>";
    if (name == "super" || name == "meta") return "<Super>";
    return std::nullopt;
}

// A single character is lowered and looked up by code, so "A" gives "a" and "," gives "comma".
// Longer names must match GDK's spelling, case included, except that "Plus" is accepted for
// "plus".
std::optional<std::string> key_name(std::string_view part) {
    if (part.size() == 1) {
        guint keyval = gdk_unicode_to_keyval(
            static_cast<guint32>(std::tolower(static_cast<unsigned char>(part[0]))));
        const char* name = gdk_keyval_name(keyval);
        if (name == nullptr) return std::nullopt;
        return std::string(name);
    }
    std::string name(part);
    if (name == "Plus") name = "plus";
    guint keyval = gdk_keyval_from_name(name.c_str());
    // GDK answers an unknown name with VoidSymbol.
    if (keyval == GDK_KEY_VoidSymbol || keyval == 0) return std::nullopt;
    return std::string(gdk_keyval_name(keyval));
}

}  // namespace

// Splits at each "+", reads the last part as the key and those before it as modifiers, kept in
// their order: "CmdOrCtrl+Shift+A" becomes "<Control><Shift>a".
util::Result<std::string> gtk_accelerator(std::string_view accelerator) {
    auto invalid = [&] { return util::fail("invalid accelerator: " + std::string(accelerator)); };
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The start may equal the size: "Ctrl+" then yields an empty last part, which is rejected
    // below, as is an empty accelerator.
    while (start <= accelerator.size()) {
        std::size_t plus = accelerator.find('+', start);
        // A "+" right after a separator is the key itself ("CmdOrCtrl++").
        if (plus == start && plus + 1 == accelerator.size()) plus = std::string_view::npos;
        // For "CmdOrCtrl++" the first "+" at 9 ends the modifier; the one at 10 is both at the
        // start and last, so the rest, "+", becomes the key.
        if (plus == std::string_view::npos) {
            parts.push_back(accelerator.substr(start));
            break;
        }
        parts.push_back(accelerator.substr(start, plus - start));
        start = plus + 1;
    }
    if (parts.empty() || parts.back().empty()) return invalid();
    std::string out;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        auto mod = modifier(parts[i]);
        if (!mod) return invalid();
        out += *mod;
    }
    auto key = key_name(parts.back());
    if (!key) return invalid();
    return out + *key;
}

util::Result<MenuItem> own_menu_item(std::string id, std::string label,
                                     std::string_view accelerator, bool enabled) {
    MenuItem item;
    item.kind = MenuItem::Kind::Own;
    item.id = std::move(id);
    item.label = std::move(label);
    item.enabled = enabled;
    // Empty means no accelerator and is not an error, though gtk_accelerator itself would reject
    // it.
    if (!accelerator.empty()) {
        auto converted = gtk_accelerator(accelerator);
        if (!converted.ok()) return std::move(converted).take_error();
        item.accelerator = std::move(converted.value());
    }
    return item;
}

// The label stays empty, which leaves the wording to the framework.
MenuItem standard_menu_item(StandardItem standard) {
    MenuItem item;
    item.kind = MenuItem::Kind::Standard;
    item.standard = standard;
    return item;
}

// Starts as the plain About item, then gets its own label and the metadata that other standard
// items go without.
MenuItem about_menu_item(std::string label, AboutMetadata about) {
    MenuItem item = standard_menu_item(StandardItem::About);
    item.label = std::move(label);
    item.about = std::move(about);
    return item;
}

MenuItem menu_separator() {
    // Relies on Separator being the default kind of a MenuItem; changing that default would change
    // what this returns.
    return MenuItem{};
}

}  // namespace framework
