// A fixed number of optional texts kept in one heap block: a record held a million times over (a
// scan entry) pays one allocation and a few offsets for its texts instead of a string header and
// an allocation per text.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace util {

template <std::size_t N>
class PackedTexts {
    static_assert(N > 0 && N <= 8, "presence is one byte");

  public:
    using Texts = std::array<std::optional<std::string_view>, N>;

    PackedTexts() = default;
    explicit PackedTexts(const Texts& texts) { assign(texts); }
    PackedTexts(const PackedTexts& other) : ends_(other.ends_), present_(other.present_) {
        if (other.block_) {
            block_ = std::make_unique_for_overwrite<char[]>(size());
            std::memcpy(block_.get(), other.block_.get(), size());
        }
    }
    PackedTexts(PackedTexts&& other) noexcept
        : block_(std::move(other.block_)), ends_(other.ends_), present_(other.present_) {
        other.ends_ = {};
        other.present_ = 0;
    }
    PackedTexts& operator=(const PackedTexts& other) {
        if (this != &other) *this = PackedTexts(other);
        return *this;
    }
    PackedTexts& operator=(PackedTexts&& other) noexcept {
        if (this != &other) {
            block_ = std::move(other.block_);
            ends_ = other.ends_;
            present_ = other.present_;
            other.ends_ = {};
            other.present_ = 0;
        }
        return *this;
    }

    std::optional<std::string_view> get(std::size_t slot) const {
        if (!(present_ & (1u << slot))) return std::nullopt;
        return text(slot);
    }

    // The slot's text, "" when it has none.
    std::string_view text(std::size_t slot) const {
        const std::uint32_t begin = slot == 0 ? 0 : ends_[slot - 1];
        if (ends_[slot] == begin) return {};
        return {block_.get() + begin, ends_[slot] - begin};
    }

    // Every slot at once, in one allocation.
    void assign(const Texts& texts) {
        std::size_t total = 0;
        for (const auto& t : texts) total += t ? t->size() : 0;
        if (total > UINT32_MAX) throw std::length_error("texts of a record over 4 GiB");
        std::unique_ptr<char[]> block;
        if (total > 0) block = std::make_unique_for_overwrite<char[]>(total);
        std::uint32_t end = 0;
        std::uint8_t present = 0;
        for (std::size_t i = 0; i < N; ++i) {
            if (texts[i]) {
                present |= static_cast<std::uint8_t>(1u << i);
                if (!texts[i]->empty())
                    std::memcpy(block.get() + end, texts[i]->data(), texts[i]->size());
                end += static_cast<std::uint32_t>(texts[i]->size());
            }
            ends_[i] = end;
        }
        block_ = std::move(block);
        present_ = present;
    }

    // One slot; the others are copied into a new block (`text` may point into this one).
    void set(std::size_t slot, std::optional<std::string_view> text) {
        Texts texts;
        for (std::size_t i = 0; i < N; ++i) texts[i] = i == slot ? text : get(i);
        assign(texts);
    }

    friend bool operator==(const PackedTexts& a, const PackedTexts& b) {
        return a.present_ == b.present_ && a.ends_ == b.ends_ &&
               (a.size() == 0 || std::memcmp(a.block_.get(), b.block_.get(), a.size()) == 0);
    }

  private:
    std::size_t size() const { return ends_[N - 1]; }

    std::unique_ptr<char[]> block_;
    std::array<std::uint32_t, N> ends_{};
    std::uint8_t present_ = 0;
};

}  // namespace util
