// Makes the benchmark tree: 50,000 folders at depths 1 to 8 and 950,000 files with names of 8 to
// 40 bytes, from a fixed seed, so every run measures the same tree. Files are sparse (ftruncate)
// so sizes vary without writing data.
//   gen_tree DIR [folders files]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-. ";

std::string make_name(std::mt19937_64& random, std::size_t index) {
    // The index keeps names unique within a folder; the rest pads to a random length.
    std::string name = std::to_string(index) + "_";
    std::size_t length = std::uniform_int_distribution<std::size_t>(8, 40)(random);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof ALPHABET - 2);
    while (name.size() < length) name += ALPHABET[pick(random)];
    if (name.size() > 40) name.resize(40);
    if (name.back() == ' ' || name.back() == '.') name.back() = 'x';
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: gen_tree DIR [folders files]\n");
        return 2;
    }
    std::string root = argv[1];
    std::size_t folder_count = argc == 4 ? std::strtoull(argv[2], nullptr, 10) : 50000;
    std::size_t file_count = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 950000;
    if (::mkdir(root.c_str(), 0755) != 0) {
        std::perror(root.c_str());
        return 1;
    }
    std::mt19937_64 random(20240501);
    struct Folder {
        std::string path;
        int depth;
        std::size_t children = 0;
    };
    std::vector<Folder> folders;
    std::vector<std::size_t> open_parents;  // folders above depth 8
    for (std::size_t i = 0; i < folder_count; ++i) {
        // About one folder in fifty hangs off the root; the others off a random shallower one.
        std::string parent = root;
        int depth = 1;
        if (!open_parents.empty() && std::uniform_int_distribution<int>(0, 49)(random) != 0) {
            std::size_t at = open_parents[std::uniform_int_distribution<std::size_t>(
                0, open_parents.size() - 1)(random)];
            parent = folders[at].path;
            depth = folders[at].depth + 1;
            ++folders[at].children;
        }
        std::string path = parent + "/" + make_name(random, i);
        if (::mkdir(path.c_str(), 0755) != 0) {
            std::perror(path.c_str());
            return 1;
        }
        folders.push_back({path, depth});
        if (depth < 8) open_parents.push_back(folders.size() - 1);
    }
    std::uniform_int_distribution<std::size_t> any_folder(0, folders.size() - 1);
    std::uniform_int_distribution<int> size_bits(0, 24);
    for (std::size_t i = 0; i < file_count; ++i) {
        std::string path = folders[any_folder(random)].path + "/" + make_name(random, i);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
            std::perror(path.c_str());
            return 1;
        }
        off_t size = static_cast<off_t>(random() & ((1ULL << size_bits(random)) - 1));
        if (::ftruncate(fd, size) != 0) std::perror(path.c_str());
        ::close(fd);
    }
    std::printf("%zu folders, %zu files in %s\n", folders.size(), file_count, root.c_str());
    return 0;
}
