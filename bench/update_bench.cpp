// The updater's download and verification of a 200 MB archive from a loopback host, against
// `curl -o` followed by `b2sum` of the same file: the floor any downloader-plus-checker pays.
// Each measurement runs in a child of its own, so its peak resident size is its own.
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_run.h"
#include "framework/updater.h"
#include "util/base64.h"

namespace fs = std::filesystem;
using namespace framework::updater;

namespace {

// The shift multiplies by 1024 twice, giving 209,715,200 bytes.
constexpr std::size_t ARCHIVE_BYTES = 200u << 20;
// An odd count gives the median a true middle value.
constexpr int RUNS = 3;

struct Outcome {
    bool ok;
    long growth_kib;  // VmHWM at the end less VmRSS at the start
};

// `field` must include the colon. For a line such as "VmRSS:   5120 kB", stol skips the blanks
// after the field, stops at the unit and returns 5120. A field that is not found gives 0.
long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    }
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

pid_t spawn(std::vector<std::string> args) {
    pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit keeps the copy of the parent from running on, and
        // 127 makes run() report failure.
        _exit(127);
    }
    return child;
}

bool run(std::vector<std::string> args) {
    int status = 0;
    waitpid(spawn(std::move(args)), &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
    if (sodium_init() < 0) return 1;
    // The folder name is fixed, so whatever an earlier, interrupted run left there is removed
    // first.
    const fs::path dir = fs::temp_directory_path() / "tolvane-update-bench";
    fs::remove_all(dir);
    fs::create_directories(dir / "host");
    const fs::path archive = dir / "host/update.tar";
    {
        // The block frees this 200 MiB buffer before the measured children are forked, as the next
        // one does with the archive read back for hashing.
        std::vector<unsigned char> bytes(ARCHIVE_BYTES);
        randombytes_buf(bytes.data(), bytes.size());
        std::ofstream(archive, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // A minisign key and the archive's prehashed signature.
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], id[8];
    crypto_sign_keypair(pk, sk);
    randombytes_buf(id, sizeof id);
    std::string signature_text;
    {
        std::ifstream in(archive, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), {});
        unsigned char hash[64], sig[64], global[64];
        // The signature covers the 64-byte BLAKE2b hash, not the archive itself. The "ED" tag in
        // the signature marks this prehashed form, while the public key carries "Ed".
        crypto_generichash(hash, 64, reinterpret_cast<const unsigned char*>(data.data()),
                           data.size(), nullptr, 0);
        crypto_sign_detached(sig, nullptr, hash, 64, sk);
        std::string trusted = "bench";
        // The second signature covers the first one followed by the trusted comment, which binds
        // the comment to this signature.
        std::string signed_part(reinterpret_cast<char*>(sig), 64);
        signed_part += trusted;
        crypto_sign_detached(global, nullptr,
                             reinterpret_cast<const unsigned char*>(signed_part.data()),
                             signed_part.size(), sk);
        std::string body = "ED" + std::string(reinterpret_cast<char*>(id), 8) +
                           std::string(reinterpret_cast<char*>(sig), 64);
        signature_text = "untrusted comment: bench\n" + util::base64_encode(body) +
                         "\ntrusted comment: " + trusted + "\n" +
                         util::base64_encode(std::string(reinterpret_cast<char*>(global), 64)) +
                         "\n";
    }
    // The key decodes to 42 bytes: a 2-byte tag, the 8-byte id also used in the signature, and the
    // 32-byte key.
    std::string key_line = util::base64_encode("Ed" + std::string(reinterpret_cast<char*>(id), 8) +
                                               std::string(reinterpret_cast<char*>(pk), 32));

    const std::string port = "18777";
    pid_t host = spawn({"python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                        (dir / "host").string(), port});
    const std::string url = "http://127.0.0.1:" + port + "/update.tar";
    // The interpreter may take a while to start listening.
    for (int tries = 0; tries < 100 && !run({"curl", "-s", "-o", "/dev/null", "-r", "0-0", url});
         ++tries) {
        // With 100 tries this waits at least 10 s for a host that never answers. The runs then
        // start anyway, and the first failure ends the program.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    std::vector<double> floor_times, app_times;
    long app_peak = 0, floor_peak = 0;
    for (int i = 0; i < RUNS; ++i) {
        auto out = dir / "curl.out";
        fs::remove(out);
        auto floor = bench::run_in_child([&] {
            bool ok = run({"curl", "-s", "-o", out.string(), url}) &&
                      run({"sh", "-c", "b2sum '" + out.string() + "' >/dev/null"});
            // The growth stays 0 because the floor's memory figure comes from `peak_kib` instead.
            return Outcome{ok, 0};
        });
        floor_times.push_back(floor.seconds);
        floor_peak = std::max(floor_peak, floor.peak_kib);

        auto file = dir / "app.out";
        fs::remove(file);
        auto app = bench::run_in_child([&] {
            // A forked child starts with pages inherited from its parent. Subtracting the size at
            // the start leaves what the download and the check added.
            long start = status_kib("VmRSS:");
            Settings settings;
            settings.loopback_http = true;
            auto key = parse_public_key(key_line);
            // Each step runs only if the one before succeeded, so `*key` is not touched after a
            // failed parse and an incomplete download is not verified.
            bool ok = key.ok() &&
                      download(
                          settings, url, file, [](auto) {}, [](std::size_t) {})
                          .ok() &&
                      verify_signature(*key, signature_text, file).ok();
            return Outcome{ok, status_kib("VmHWM:") - start};
        });
        if (!app.ok || !app.record.ok || !floor.ok || !floor.record.ok) {
            std::fprintf(stderr, "a run failed\n");
            kill(host, SIGTERM);
            return 1;
        }
        app_times.push_back(app.seconds);
        app_peak = std::max(app_peak, app.record.growth_kib);
    }
    kill(host, SIGTERM);
    // Waiting reaps the server, so it has stopped before the folder it serves is deleted.
    waitpid(host, nullptr, 0);
    fs::remove_all(dir);

    // The printed factor is the ratio of these two medians, not the median of the per-run ratios.
    double floor_s = median(floor_times), app_s = median(app_times);
    std::printf("| 200 MiB archive, loopback | median of %d | memory |\n|---|---|---|\n", RUNS);
    std::printf("| curl -o + b2sum | %.2f s | peak %ld MiB |\n", floor_s, floor_peak / 1024);
    std::printf("| updater download + verify | %.2f s (%.2f x) | VmHWM growth %.1f MiB |\n", app_s,
                app_s / floor_s, app_peak / 1024.0);
    return 0;
}
