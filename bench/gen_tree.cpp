// Makes the benchmark tree: 50,000 folders at depths 1 to 8 and 950,000 files with names of 8 to
// 40 bytes, from a fixed seed, so every run measures the same tree. Most folders sit near the top
// and have shorter names than files, as on a real drive, so that a relative path is about 60
// bytes on average. Files are sparse (ftruncate) so sizes vary without writing data. With a copy
// share, that share of the folder count is copied among folders without subfolders, each beside
// its source under another name, with the same file names, sizes and modification times.
//   gen_tree DIR [folders files [copy-percent]]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-. ";

// Share of folders at depths 1 to 8 (percent): a mean depth of about 2.8.
constexpr int DEPTH_PERCENT[] = {25, 30, 20, 10, 6, 4, 3, 2};

std::string make_name(std::mt19937_64& random, std::size_t index, std::size_t longest) {
    // The index keeps names unique within a folder; the rest pads to a random length.
    std::string name = std::to_string(index) + "_";
    std::size_t length = std::uniform_int_distribution<std::size_t>(8, longest)(random);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof ALPHABET - 2);
    while (name.size() < length) name += ALPHABET[pick(random)];
    if (name.size() > longest) name.resize(longest);
    if (name.back() == ' ' || name.back() == '.') name.back() = 'x';
    return name;
}

// Copies `count` folders without subfolders, chosen at random, each to "<name>~copy" beside it.
template <typename Folders>
std::size_t copy_folders(const Folders& folders, std::size_t count, std::mt19937_64& random) {
    std::vector<std::size_t> leaves;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (!folders[i].has_subfolder) leaves.push_back(i);
    }
    std::shuffle(leaves.begin(), leaves.end(), random);
    leaves.resize(std::min(count, leaves.size()));
    for (std::size_t index : leaves) {
        const auto& source = folders[index];
        std::string copy = source.path + "~copy";
        if (::mkdir(copy.c_str(), 0755) != 0) {
            std::perror(copy.c_str());
            std::exit(1);
        }
        for (const std::string& name : source.files) {
            struct stat status {};
            std::string from = source.path + "/" + name;
            std::string to = copy + "/" + name;
            int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (::stat(from.c_str(), &status) != 0 || fd < 0) {
                std::perror(to.c_str());
                std::exit(1);
            }
            if (::ftruncate(fd, status.st_size) != 0) std::perror(to.c_str());
            const struct timespec times[2] = {status.st_atim, status.st_mtim};
            if (::futimens(fd, times) != 0) std::perror(to.c_str());
            ::close(fd);
        }
    }
    return leaves.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: gen_tree DIR [folders files [copy-percent]]\n");
        return 2;
    }
    std::string root = argv[1];
    std::size_t folder_count = argc >= 4 ? std::strtoull(argv[2], nullptr, 10) : 50000;
    std::size_t file_count = argc >= 4 ? std::strtoull(argv[3], nullptr, 10) : 950000;
    std::size_t copy_percent = argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 0;
    if (::mkdir(root.c_str(), 0755) != 0) {
        std::perror(root.c_str());
        return 1;
    }
    std::mt19937_64 random(20240501);
    struct Folder {
        std::string path;
        int depth;
        bool has_subfolder = false;
        std::vector<std::string> files;  // names, kept only when folders are copied
    };
    std::vector<Folder> folders;
    std::vector<std::vector<std::size_t>> at_depth(9);  // folders by depth
    std::discrete_distribution<int> pick_depth(std::begin(DEPTH_PERCENT), std::end(DEPTH_PERCENT));
    for (std::size_t i = 0; i < folder_count; ++i) {
        // A depth with no folder above it yet comes out one level higher.
        int depth = pick_depth(random) + 1;
        while (depth > 1 && at_depth[depth - 1].empty()) --depth;
        std::string parent = root;
        if (depth > 1) {
            const std::vector<std::size_t>& above = at_depth[depth - 1];
            Folder& above_folder = folders[above[std::uniform_int_distribution<std::size_t>(
                0, above.size() - 1)(random)]];
            above_folder.has_subfolder = true;
            parent = above_folder.path;
        }
        std::string path = parent + "/" + make_name(random, i, 16);
        if (::mkdir(path.c_str(), 0755) != 0) {
            std::perror(path.c_str());
            return 1;
        }
        folders.push_back({path, depth, false, {}});
        at_depth[depth].push_back(folders.size() - 1);
    }
    std::uniform_int_distribution<std::size_t> any_folder(0, folders.size() - 1);
    std::uniform_int_distribution<int> size_bits(0, 24);
    for (std::size_t i = 0; i < file_count; ++i) {
        Folder& folder = folders[any_folder(random)];
        std::string name = make_name(random, i, 40);
        std::string path = folder.path + "/" + name;
        if (copy_percent > 0) folder.files.push_back(name);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
            std::perror(path.c_str());
            return 1;
        }
        off_t size = static_cast<off_t>(random() & ((1ULL << size_bits(random)) - 1));
        if (::ftruncate(fd, size) != 0) std::perror(path.c_str());
        ::close(fd);
    }
    std::size_t copies = copy_folders(folders, folder_count * copy_percent / 100, random);
    std::printf("%zu folders (%zu copies), %zu files in %s\n", folders.size() + copies, copies,
                file_count, root.c_str());
    return 0;
}
