// The search index's chunk format. A chunk holds up to CHUNK_ENTRIES entries of one scan in the
// order the statement within one scan visits them (extension, then rowid); its texts are the
// folded paths, each followed by a NUL, so one memmem over a chunk finds every path holding a
// plain term (indexed texts hold no NUL). Names are the tails of their paths unless folding made
// them differ; SQLite's lower() of a name is the folded name unless the name has non-ASCII
// letters. Both exceptions sit in a side table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace catalogue {

inline constexpr std::size_t CHUNK_ENTRIES = 16384;
inline constexpr std::uint32_t CHUNK_MAGIC = 0x31495354;  // "TSI1" read on a little-endian host

enum : std::uint8_t { FLAG_DIRECTORY = 1, FLAG_SIDE = 2 };

template <class T>
void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

template <class T>
T get(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

struct ChunkHeader {
    std::uint32_t magic = CHUNK_MAGIC;
    std::uint32_t count = 0;
    std::int64_t rowid_base = 0;
    std::uint32_t paths_bytes = 0;
    std::uint32_t text_bytes = 0;
    std::uint32_t side_count = 0;
    std::uint32_t reserved = 0;
};
static_assert(sizeof(ChunkHeader) == 32);

struct SideEntry {
    std::uint32_t index;
    std::uint32_t name;
    std::uint32_t name_bytes;
    std::uint32_t lower;
    std::uint32_t lower_bytes;
};
static_assert(sizeof(SideEntry) == 20);

// A read view of one chunk's bytes; `valid` is false for anything not of this format.
class ChunkView {
  public:
    ChunkView(const unsigned char* data, std::size_t size) : data_(data) {
        if (size < sizeof(ChunkHeader)) return;
        std::memcpy(&header_, data, sizeof header_);
        if (header_.magic != CHUNK_MAGIC) return;
        const std::size_t n = header_.count;
        std::size_t at = sizeof(ChunkHeader);
        rowid_delta_ = at;
        at += 4 * n;
        path_end_ = at;
        at += 4 * n;
        length_ = at;
        at += 4 * n;
        name_bytes_ = at;
        at += 2 * n;
        depth_ = at;
        at += 2 * n;
        flags_ = at;
        at += n;
        side_ = at;
        at += sizeof(SideEntry) * header_.side_count;
        texts_ = at;
        at += header_.text_bytes;
        valid_ = at == size && header_.paths_bytes <= header_.text_bytes;
    }

    bool valid() const { return valid_; }
    std::uint32_t count() const { return header_.count; }
    std::int64_t rowid(std::uint32_t i) const {
        return header_.rowid_base + get<std::uint32_t>(data_ + rowid_delta_ + 4 * i);
    }
    std::uint32_t path_end(std::uint32_t i) const {
        return get<std::uint32_t>(data_ + path_end_ + 4 * i);
    }
    std::string_view path(std::uint32_t i) const {
        const std::uint32_t start = i == 0 ? 0 : path_end(i - 1) + 1;
        return text(start, path_end(i) - start);
    }
    std::uint32_t length(std::uint32_t i) const {
        return get<std::uint32_t>(data_ + length_ + 4 * i);
    }
    std::uint16_t depth(std::uint32_t i) const {
        return get<std::uint16_t>(data_ + depth_ + 2 * i);
    }
    bool is_directory(std::uint32_t i) const { return (data_[flags_ + i] & FLAG_DIRECTORY) != 0; }
    std::string_view name(std::uint32_t i) const {
        if (const auto side = side_entry(i)) return text(side->name, side->name_bytes);
        const std::uint16_t bytes = get<std::uint16_t>(data_ + name_bytes_ + 2 * i);
        return text(path_end(i) - bytes, bytes);
    }
    std::string_view lower(std::uint32_t i) const {
        if (const auto side = side_entry(i)) return text(side->lower, side->lower_bytes);
        return name(i);
    }
    // The separately stored names; their paths may not hold them.
    std::uint32_t side_count() const { return header_.side_count; }
    std::uint32_t side_index(std::uint32_t k) const {
        return get<std::uint32_t>(data_ + side_ + sizeof(SideEntry) * k);
    }
    std::string_view paths() const { return text(0, header_.paths_bytes); }
    // Every text offset is checked once here so the reads above stay in bounds.
    bool offsets_in_bounds() const {
        std::uint32_t previous_end = 0;
        for (std::uint32_t i = 0; i < header_.count; ++i) {
            const std::uint32_t start = i == 0 ? 0 : previous_end + 1;
            const std::uint32_t end = path_end(i);
            if (end < start || end >= header_.paths_bytes) return false;
            if ((data_[flags_ + i] & FLAG_SIDE) == 0 &&
                get<std::uint16_t>(data_ + name_bytes_ + 2 * i) > end - start) {
                return false;
            }
            previous_end = end;
        }
        for (std::uint32_t k = 0; k < header_.side_count; ++k) {
            const SideEntry side = get<SideEntry>(data_ + side_ + sizeof(SideEntry) * k);
            if (side.index >= header_.count || (data_[flags_ + side.index] & FLAG_SIDE) == 0)
                return false;
            if (std::uint64_t{side.name} + side.name_bytes > header_.text_bytes ||
                std::uint64_t{side.lower} + side.lower_bytes > header_.text_bytes)
                return false;
            if (k > 0 && side_index(k - 1) >= side.index) return false;
        }
        return true;
    }

  private:
    std::optional<SideEntry> side_entry(std::uint32_t i) const {
        if ((data_[flags_ + i] & FLAG_SIDE) == 0) return std::nullopt;
        std::uint32_t low = 0;
        std::uint32_t high = header_.side_count;
        while (low < high) {
            const std::uint32_t middle = low + (high - low) / 2;
            if (side_index(middle) < i) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return get<SideEntry>(data_ + side_ + sizeof(SideEntry) * low);
    }
    std::string_view text(std::uint32_t start, std::uint32_t bytes) const {
        return {reinterpret_cast<const char*>(data_ + texts_ + start), bytes};
    }

    const unsigned char* data_;
    ChunkHeader header_;
    std::size_t rowid_delta_ = 0, path_end_ = 0, length_ = 0, name_bytes_ = 0, depth_ = 0,
                flags_ = 0, side_ = 0, texts_ = 0;
    bool valid_ = false;
};

}  // namespace catalogue
