// The match model of the search index: the texts it models, how it folds them, and SQLite's
// LIKE over them. LIKE is modelled exactly for valid UTF-8 without NUL: texts and terms are
// ASCII-lowered first, so a case-sensitive match stands for LIKE's fold.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace catalogue {

// SQLite's default bound on a LIKE pattern; a longer one fails the statement.
inline constexpr std::size_t MAX_LIKE_PATTERN_BYTES = 50000;

bool is_ascii(std::string_view text);

// Valid UTF-8 without NUL: the texts whose LIKE, length() and lower() the index models.
bool is_modelled_text(std::string_view text);

// What unicode_fold() gives in SQL, then ASCII-lowered as LIKE and NOCASE compare it.
void append_folded(std::string& out, std::string_view text);

// SQLite's length() of valid UTF-8: its characters.
std::uint32_t character_count(std::string_view text);

// SQLite's LIKE without ESCAPE over texts already folded alike: "%" any run, "_" any one
// character, everything else itself.
bool like_match(const char* pattern, const char* pattern_end, const char* text,
                const char* text_end);

// The three name tests of the rank and the one of the filter, for one search text.
class Matcher {
  public:
    explicit Matcher(std::string_view search) : search_(search) {
        wildcards_ = search.find_first_of("%_") != std::string_view::npos;
        contains_ = "%" + std::string(search) + "%";
        for (std::size_t at = 0; at <= search.size();) {
            const std::size_t end = std::min(search.find_first_of("%_", at), search.size());
            if (end - at > literal_.size()) literal_ = search.substr(at, end - at);
            at = end + 1;
        }
        prefix_ = std::string(search) + "%";
    }

    bool wildcards() const { return wildcards_; }
    std::string_view search() const { return search_; }
    // The longest run without wildcards: every match holds it as it stands.
    std::string_view literal() const { return literal_; }

    bool contains(std::string_view text) const {
        if (!wildcards_) return text.find(search_) != std::string_view::npos;
        return like(contains_, text);
    }
    // 0 equal (NOCASE, no wildcards), 1 prefix, 2 contains, 3 none.
    std::uint8_t name_rank(std::string_view name) const {
        if (name == search_) return 0;
        if (!wildcards_) {
            if (name.substr(0, search_.size()) == search_) return 1;
            return name.find(search_) != std::string_view::npos ? 2 : 3;
        }
        if (like(prefix_, name)) return 1;
        return like(contains_, name) ? 2 : 3;
    }

  private:
    static bool like(const std::string& pattern, std::string_view text) {
        return like_match(pattern.data(), pattern.data() + pattern.size(), text.data(),
                          text.data() + text.size());
    }

    std::string search_;
    std::string contains_;
    std::string prefix_;
    std::string_view literal_;
    bool wildcards_ = false;
};

}  // namespace catalogue
