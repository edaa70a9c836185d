// Minisign signatures with libsodium: the public key line, the four-line signature file, the
// prehashed ("ED", BLAKE2b-512 of the file) and the legacy ("Ed", the whole file) algorithms.
#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "framework/updater.h"
#include "util/base64.h"
#include "util/os_error.h"

namespace framework::updater {

namespace {

constexpr std::string_view MALFORMED = "the signature is malformed";
constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

// Lets files with CRLF line ends parse like those with plain ones.
std::string_view trim_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    return line;
}

// The lines are views into `text`, which must outlive them. A final line break adds no empty line:
// "a\nb\n" gives two lines, "a\n\nb" three.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        lines.push_back(trim_line_end(text.substr(0, end)));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

struct Signature {
    bool prehashed = false;
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    std::string trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

std::optional<Signature> parse_signature(std::string_view text) {
    auto lines = lines_of(text);
    // The count is tested first, so the lines indexed here and below exist.
    if (lines.size() < 4 || lines[0].substr(0, UNTRUSTED_PREFIX.size()) != UNTRUSTED_PREFIX ||
        lines[2].substr(0, TRUSTED_PREFIX.size()) != TRUSTED_PREFIX) {
        return std::nullopt;
    }
    // Blank lines after the fourth are tolerated; any other content makes the signature malformed.
    for (std::size_t i = 4; i < lines.size(); ++i) {
        if (!lines[i].empty()) return std::nullopt;
    }
    auto body = util::base64_decode(lines[1]);
    auto global = util::base64_decode(lines[3]);
    // The body is 74 bytes: 2 for the algorithm, 8 for the key id, 64 for the signature. The
    // copies below at offsets 2 and 10 rely on this exact size.
    if (!body.ok() || !global.ok() || body->size() != 2 + 8 + crypto_sign_BYTES ||
        global->size() != crypto_sign_BYTES) {
        return std::nullopt;
    }
    Signature signature;
    // Only the case of the second letter tells the two algorithms apart, so the comparison must
    // stay exact.
    std::string_view algorithm(body->data(), 2);
    if (algorithm == "ED") {
        signature.prehashed = true;
    } else if (algorithm != "Ed") {
        return std::nullopt;
    }
    std::memcpy(signature.key_id.data(), body->data() + 2, 8);
    std::memcpy(signature.signature.data(), body->data() + 10, crypto_sign_BYTES);
    signature.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
    std::memcpy(signature.global_signature.data(), global->data(), crypto_sign_BYTES);
    return signature;
}

// A read-only mapping of a whole file (the legacy algorithm signs the bytes themselves).
class MappedFile {
  public:
    // An empty error_ means success. An empty file succeeds with data_ null and size_ 0, since
    // mmap refuses a length of zero. The descriptor can be closed at the end because a mapping
    // stays valid without it.
    explicit MappedFile(const std::filesystem::path& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error_ = util::os_error_text(errno);
            return;
        }
        struct stat info {};
        if (fstat(fd, &info) != 0) {
            error_ = util::os_error_text(errno);
        } else if (info.st_size > 0) {
            size_ = static_cast<std::size_t>(info.st_size);
            void* data = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (data == MAP_FAILED) {
                error_ = util::os_error_text(errno);
                size_ = 0;
            } else {
                data_ = static_cast<const unsigned char*>(data);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_ != nullptr) munmap(const_cast<unsigned char*>(data_), size_);
    }
    // A copy would unmap the same pages a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    const std::string& error() const { return error_; }

  private:
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::string error_;
};

// Hashes in pieces of 1 MiB, so memory use does not grow with the archive. The hash is unkeyed and
// 64 bytes long, and the length is given at both init and final, which have to agree.
util::Result<std::array<unsigned char, crypto_generichash_BYTES_MAX>> blake2b_of(
    const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return util::fail("could not read the download: " + util::os_error_text(errno));
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;
            ::close(fd);
            return util::fail("could not read the download: " + util::os_error_text(error));
        }
        if (got == 0) break;
        crypto_generichash_update(&state, buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    return hash;
}

}  // namespace

// Expects 42 bytes: 2 for the algorithm, 8 for the key id, 32 for the key. The key's own mark has
// to be "Ed", although its signatures may use either algorithm.
util::Result<PublicKey> parse_public_key(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.remove_suffix(1);
    }
    auto bytes = util::base64_decode(line);
    if (!bytes.ok() || bytes->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES ||
        bytes->substr(0, 2) != "Ed") {
        return util::fail("the update key is not a minisign public key");
    }
    PublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, crypto_sign_PUBLICKEYBYTES);
    return key;
}

util::Status verify_signature(const PublicKey& key, std::string_view signature_text,
                              const std::filesystem::path& file) {
    // Has to come before other libsodium calls. Repeating it is harmless: it answers 1 when
    // already set up, so only a negative result is a failure.
    if (sodium_init() < 0) return util::fail("the signature library could not start");
    auto signature = parse_signature(signature_text);
    if (!signature) return util::fail(std::string(MALFORMED));
    // Tells a signature made with another key apart from a damaged file, before the whole archive
    // is read. The id proves nothing by itself; the verification below does.
    if (signature->key_id != key.key_id) return util::fail("the key id does not match");

    bool verified = false;
    if (signature->prehashed) {
        auto hash = blake2b_of(file);
        if (!hash.ok()) return util::fail(hash.error());
        // The signed message here is the 64-byte hash, not the file.
        verified = crypto_sign_verify_detached(signature->signature.data(), hash->data(),
                                               hash->size(), key.key.data()) == 0;
    } else {
        // Lives to the end of this block, so the mapping is still there while the signature is
        // checked.
        MappedFile mapped(file);
        if (!mapped.error().empty()) {
            return util::fail("could not read the download: " + mapped.error());
        }
        // Stands in for the null data() of an empty file, so libsodium gets a valid pointer with
        // length 0.
        static const unsigned char EMPTY = 0;
        verified = crypto_sign_verify_detached(signature->signature.data(),
                                               mapped.data() ? mapped.data() : &EMPTY,
                                               mapped.size(), key.key.data()) == 0;
    }
    // The file is judged first, so a complaint about the trusted comment means that the file's own
    // signature did verify.
    if (!verified) return util::fail("the signature does not verify");

    // The trusted comment is signed together with the file's signature.
    std::string global(reinterpret_cast<const char*>(signature->signature.data()),
                       signature->signature.size());
    // The signed message is the 64 raw signature bytes followed by the comment without its prefix:
    // a comment of 20 characters gives 84 bytes. This ties the comment to this one signature, so
    // it cannot be moved to another. The string above is built with an explicit length because the
    // signature may contain zero bytes.
    global += signature->trusted_comment;
    if (crypto_sign_verify_detached(signature->global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(global.data()),
                                    global.size(), key.key.data()) != 0) {
        return util::fail("the trusted comment does not verify");
    }
    return {};
}

}  // namespace framework::updater
