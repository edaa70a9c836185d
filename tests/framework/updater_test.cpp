/*
 * Tests the updater from its parts to the whole: signature and address rules, the check, the
 * download, the installation, and finally the plug-in that joins them. A local ReleaseHost plays
 * the server, and its request counts show which refusals happen before any traffic. `document`
 * writes a release document and `settings_for` the settings that go with a Signer. The install
 * tests take a `folder_state` before and after, so an update that fails has to leave content,
 * inode and mode as they were.
 */
#include "framework/updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "framework/channel.h"
#include "framework/plugins.h"
#include "support/fake_app.h"
#include "support/temp_folder.h"
#include "update_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace framework::updater;
using namespace update_fixtures;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::TempFolder;

// The signature file has several lines; dump() escapes the line breaks, so it travels as a single
// JSON string.
std::string document(const std::string& version, const std::string& url,
                     const std::string& signature, const std::string& notes = "Faster scans.") {
    return nlohmann::json{
        {"version", version},
        {"notes", notes},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}}
        .dump();
}

Settings settings_for(const Signer& signer, std::vector<std::string> endpoints) {
    Settings settings;
    settings.endpoints = std::move(endpoints);
    settings.pubkey = signer.pubkey_line();
    settings.loopback_http = true;
    return settings;
}

// --- signatures ------------------------------------------------------------------------------

std::string flip_in_line(std::string signature, int line, std::size_t offset) {
    std::size_t start = 0;
    for (int i = 0; i < line; ++i) start = signature.find('\n', start) + 1;
    std::size_t at = start + offset;
    // Keep it Base64: swap one alphabet letter for another.
    signature[at] = signature[at] == 'A' ? 'B' : 'A';
    return signature;
}

TEST(UpdaterSignature, VerifiesOnlyWhatTheKeySigned) {
    TempFolder temp;
    const std::string file = "the release archive's bytes";
    const Signer signer, other;
    Signer same_id_other_key;
    // With equal ids the cheap comparison passes, and only the signature can tell the two keys
    // apart.
    std::memcpy(same_id_other_key.key_id, signer.key_id, 8);
    auto path = temp.path() / "update.archive";

    struct Case {
        std::string name;
        std::string signature;
        std::string file;
        std::string error;  // empty: verifies
    } cases[] = {
        {"prehashed", signer.sign(file, true), file, ""},
        {"legacy", signer.sign(file, false), file, ""},
        {"flipped file byte", signer.sign(file), "The release archive's bytes",
         "the signature does not verify"},
        {"flipped legacy file byte", signer.sign(file, false), "The release archive's bytes",
         "the signature does not verify"},
        {"flipped signature byte", flip_in_line(signer.sign(file), 1, 30), file,
         "the signature does not verify"},
        {"edited trusted comment",
         [&] {
             // The replacement has the same 11 characters in length, and the file's own signature
             // stays valid. Only the signature over the comment can catch the edit.
             auto text = signer.sign(file);
             return text.replace(text.find("file:update"), 11, "file:other!");
         }(),
         file, "the trusted comment does not verify"},
        {"flipped global signature byte", flip_in_line(signer.sign(file), 3, 10), file,
         "the trusted comment does not verify"},
        {"other key id", other.sign(file), file, "the key id does not match"},
        {"other key, same id", same_id_other_key.sign(file), file, "the signature does not verify"},
        {"malformed", "untrusted comment: x\nnot base64\ntrusted comment: y\nAAAA\n", file,
         "the signature is malformed"},
        {"empty", "", file, "the signature is malformed"},
    };
    auto key = parse_public_key(signer.pubkey_line());
    ASSERT_TRUE(key.ok()) << key.error();
    for (const auto& c : cases) {
        // Written anew for each case, because verify_signature reads the file from disk and some
        // cases change its bytes.
        write_file(path, c.file);
        auto verified = verify_signature(*key, c.signature, path);
        if (c.error.empty()) {
            EXPECT_TRUE(verified.ok()) << c.name << ": " << verified.error();
        } else {
            // An assertion, not an expectation, because the next line reads an error that exists
            // only on failure.
            ASSERT_FALSE(verified.ok()) << c.name;
            EXPECT_EQ(verified.error(), c.error) << c.name;
        }
    }
}

TEST(UpdaterSignature, AcceptsAMinisignMadeFixtureAndRefusesMalformedKeys) {
    const fs::path fixtures =
        fs::path(TOLVANE_TEST_SOURCE_DIR) / "tests/framework/fixtures/minisign";
    std::string pub = read_file(fixtures / "key.pub");
    // The first line of a key file is a comment; parse_public_key takes just the Base64 line after
    // it.
    std::string line = pub.substr(pub.find('\n') + 1);
    auto key = parse_public_key(line);
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_TRUE(verify_signature(*key, read_file(fixtures / "release.txt.minisig"),
                                 fixtures / "release.txt")
                    .ok());

    // The last one is still good Base64: dropping 4 of its 56 characters removes 3 bytes, leaving
    // 39 instead of 42 and no `Ed` at the start.
    for (std::string bad : {std::string(), std::string("RWQ"), std::string("not a key at all"),
                            Signer().pubkey_line().substr(4)}) {
        EXPECT_FALSE(parse_public_key(bad).ok()) << bad;
    }
}

// --- release documents -----------------------------------------------------------------------

TEST(UpdaterDocument, NamesWhatIsWrong) {
    const std::string https = "https://example.com/update.tar.gz";
    // Each text has a single thing wrong with it, so the expected error names exactly that. `1.2`
    // fails because a semantic version needs three numbers.
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"{", "it is not JSON"},
        {"[]", "it is not an object"},
        {document("1.2", https, "sig"), "\"version\" is not a semantic version"},
        {R"({"version":"0.2.0","platforms":{"darwin-aarch64":{"url":"https://x/y","signature":"s"}}})",
         "it offers nothing for linux-x86_64"},
        {R"({"version":"0.2.0"})", "\"platforms\" is missing"},
        {document("0.2.0", "http://example.com/update.tar.gz", "sig"),
         "\"url\": only https addresses are allowed"},
        {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://x/y"}}})",
         "\"signature\" is missing"},
    };
    for (const auto& c : cases) {
        // The false means that plain http is refused even for loopback addresses.
        auto parsed = parse_release_document(c.text, false);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.error(), c.error) << c.text;
    }
    // Empty notes are allowed; they do not make the document invalid.
    auto good = parse_release_document(document("0.2.0", https, "sig", ""), false);
    ASSERT_TRUE(good.ok()) << good.error();
    EXPECT_EQ(good->url, https);
    EXPECT_EQ(good->pub_date, "2026-12-01T10:00:00Z");
}

TEST(UpdaterDocument, AddressRule) {
    EXPECT_EQ(address_refusal("https://releases.example.com/latest.json", false), std::nullopt);
    EXPECT_EQ(address_refusal("http://127.0.0.1:8080/latest.json", true), std::nullopt);
    for (auto [address, loopback] :
         std::vector<std::pair<std::string, bool>>{{"http://127.0.0.1:8080/latest.json", false},
                                                   {"http://example.com/latest.json", true},
                                                   {"http://localhost/latest.json", true},
                                                   {"file:///etc/passwd", true},
                                                   {"ftp://example.com/x", true}}) {
        EXPECT_EQ(address_refusal(address, loopback), "only https addresses are allowed")
            << address;
    }
}

// --- the check -------------------------------------------------------------------------------

TEST(UpdaterCheck, OffersOnlyANewerRelease) {
    ReleaseHost host;
    Signer signer;
    // Compared with 0.1.0 by the rules of semantic versions. Build metadata does not count, so
    // 0.1.0+build.7 is equal and not offered, while 0.2.0-rc.1 comes before 0.2.0 but after 0.1.0
    // and is.
    struct Case {
        std::string offered;
        bool newer;
    } cases[] = {{"0.1.1", true},
                 {"0.1.0", false},
                 {"0.0.9", false},
                 {"0.1.0+build.7", false},
                 {"0.2.0-rc.1", true}};
    for (const auto& c : cases) {
        // `sig` is no real signature, and the check succeeds all the same: verification waits
        // until the archive has been downloaded.
        host.route("/latest.json", {200, document(c.offered, host.url("/u.tar.gz"), "sig")});
        auto found = check(settings_for(signer, {host.url("/latest.json")}), "0.1.0",
                           std::chrono::milliseconds(5000));
        ASSERT_TRUE(found.ok()) << found.error();
        // Two levels: ok() says that the check worked, has_value() that there is something newer.
        // Being up to date is not an error.
        ASSERT_EQ(found->has_value(), c.newer) << c.offered;
        if (c.newer) {
            EXPECT_EQ((*found)->version, c.offered);
            EXPECT_EQ((*found)->notes, "Faster scans.");
        }
    }
}

TEST(UpdaterCheck, FailuresNameTheirCause) {
    ReleaseHost host;
    Signer signer;
    host.route("/no-platform.json", {200, R"({"version":"0.2.0","platforms":{}})"});
    host.route("/to-http.json", {302, "", false, false, "http://example.com/latest.json"});
    host.route("/held.json", {200, "", false, true});
    host.route("/good.json", {200, document("0.3.0", host.url("/u.tar.gz"), "sig")});

    // Returns a fixed text on success, so an unexpected success shows up as a readable mismatch.
    auto failure = [&](Settings settings, int timeout_ms = 5000) {
        auto found = check(settings, "0.1.0", std::chrono::milliseconds(timeout_ms));
        return found.ok() ? std::string("no failure") : found.error();
    };
    EXPECT_EQ(failure(settings_for(signer, {})),
              "Update check failed: no release addresses are configured.");
    Settings keyless = settings_for(signer, {host.url("/good.json")});
    keyless.pubkey = "";
    EXPECT_EQ(failure(keyless), "Update check failed: no update key is configured.");
    keyless.pubkey = "RWQ not a key";
    EXPECT_EQ(failure(keyless),
              "Update check failed: the update key is not a minisign public key.");
    // The missing and the malformed key were both noticed before the endpoint was asked.
    EXPECT_EQ(host.requests("/good.json"), 0);

    // When no endpoint works, the message lists the failures in the order they were tried. The
    // redirect shows that its target is held to the same rule as a configured address.
    EXPECT_EQ(
        failure(settings_for(signer, {host.url("/missing.json"), host.url("/no-platform.json"),
                                      host.url("/to-http.json")})),
        "Update check failed: " + host.url("/missing.json") + ": HTTP 404 Not Found; " +
            host.url("/no-platform.json") +
            ": the release document is not valid: it offers nothing for linux-x86_64; " +
            host.url("/to-http.json") + ": only https addresses are allowed");

    Settings https_only = settings_for(signer, {host.url("/good.json")});
    https_only.loopback_http = false;
    EXPECT_THAT(failure(https_only), HasSubstr(": only https addresses are allowed"));
    // Still zero: the address was judged before connecting to it.
    EXPECT_EQ(host.requests("/good.json"), 0);

    // The bound covers the whole check, not each endpoint.
    EXPECT_EQ(failure(settings_for(signer, {host.url("/held.json"), host.url("/good.json")}), 300),
              "Update check failed: timed out after 300 ms.");

    // One failing endpoint does not fail the check; the next is tried, and the earlier error is
    // dropped once it succeeds.
    auto next = check(settings_for(signer, {host.url("/missing.json"), host.url("/good.json")}),
                      "0.1.0", std::chrono::milliseconds(5000));
    ASSERT_TRUE(next.ok()) << next.error();
    ASSERT_TRUE(next->has_value());
    EXPECT_EQ((*next)->version, "0.3.0");
}

// --- download --------------------------------------------------------------------------------

TEST(UpdaterDownload, StreamsToTheFileAndFailsPlainly) {
    ReleaseHost host;
    TempFolder temp;
    Signer signer;
    const std::string body(3 << 20, 'x');
    host.route("/sized", {200, body});
    host.route("/unsized", {200, body, true});
    host.route("/held", {200, "", false, true});

    Settings settings = settings_for(signer, {});
    // A new file for each fetch, so no content from an earlier download can satisfy a later
    // comparison.
    int file_number = 0;
    std::vector<std::optional<std::uint64_t>> starts;
    std::uint64_t received = 0;
    // Returns the error, empty on success, together with the file. It also clears what the
    // callbacks recorded, so the values always belong to the latest fetch.
    auto fetch = [&](const std::string& path) {
        starts.clear();
        received = 0;
        auto file = temp.path() / ("download-" + std::to_string(++file_number));
        auto status = download(
            settings, host.url(path), file,
            [&](std::optional<std::uint64_t> length) { starts.push_back(length); },
            [&](std::size_t size) { received += size; });
        return std::make_pair(status.ok() ? std::string() : status.error(), file);
    };

    auto [sized_error, sized_file] = fetch("/sized");
    EXPECT_EQ(sized_error, "");
    // Comparing the whole vector checks two things: the start was reported once, and with the
    // stated length.
    EXPECT_EQ(starts, (std::vector<std::optional<std::uint64_t>>{body.size()}));
    EXPECT_EQ(received, body.size());
    EXPECT_EQ(read_file(sized_file), body);

    auto [unsized_error, unsized_file] = fetch("/unsized");
    EXPECT_EQ(unsized_error, "");
    // Without a Content-Length the start is still reported once, but with no length.
    EXPECT_EQ(starts, (std::vector<std::optional<std::uint64_t>>{std::nullopt}));
    EXPECT_EQ(read_file(unsized_file), body);

    EXPECT_EQ(fetch("/missing").first, "Update download failed: HTTP 404 Not Found");

    // The bodies are 3 MiB, so both fetches below exceed this cap of 1 MiB.
    settings.download_cap = 1 << 20;
    EXPECT_EQ(fetch("/sized").first, "Update download failed: larger than 1 MiB");
    EXPECT_TRUE(starts.empty());  // refused on its stated length, before any byte
    // No length is stated here, so the excess can be noticed only while the bytes are being
    // counted.
    EXPECT_EQ(fetch("/unsized").first, "Update download failed: larger than 1 MiB");
    // The read that would pass the cap is not reported as received.
    EXPECT_LE(received, settings.download_cap);

    // This host never answers, so the limit also covers the wait for the response to begin.
    settings.download_idle_timeout = std::chrono::milliseconds(300);
    EXPECT_EQ(fetch("/held").first, "Update download failed: nothing arrived for 300 ms.");
}

// --- install ---------------------------------------------------------------------------------

struct InstalledFile {
    std::string content;
    // Tells a new file put in the old one's place from the same file with other content.
    ino_t inode;
    mode_t mode;
};

// Looks at the direct entries only; what lies inside a subfolder is not compared, but the
// subfolder itself is.
std::map<std::string, InstalledFile> folder_state(const fs::path& folder) {
    std::map<std::string, InstalledFile> state;
    for (const auto& entry : fs::directory_iterator(folder)) {
        struct stat info {};
        // lstat describes a symbolic link itself and not what it points to, so a file exchanged
        // for a link would show.
        lstat(entry.path().c_str(), &info);
        // The mask drops the file type and keeps the permission, set-id and sticky bits. Anything
        // but a regular file gets empty content.
        state[entry.path().filename().string()] = {
            entry.is_regular_file() ? read_file(entry.path()) : "", info.st_ino,
            info.st_mode & 07777};
    }
    return state;
}

// Comparing two maps from folder_state needs this operator for their values.
bool operator==(const InstalledFile& a, const InstalledFile& b) {
    return a.content == b.content && a.inode == b.inode && a.mode == b.mode;
}

// Each test gets its own folder, host and keys, with both executables already installed, so tests
// cannot affect one another.
class UpdaterInstall : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = temp.path() / "app";
        fs::create_directory(folder);
        write_file(folder / "vorlan_scanner", "old scanner");
        write_file(folder / "tolvane-quicklook", "old quicklook");
        fs::permissions(folder / "vorlan_scanner", fs::perms(0755));
        fs::permissions(folder / "tolvane-quicklook", fs::perms(0755));
    }

    // Serves the archive and signs exactly those bytes, so a failure comes from the archive's
    // members or the folder and not from the signature. A caller that passes settings must give a
    // pubkey; with an empty one they are replaced as a whole.
    util::Status install(const std::string& archive, std::vector<nlohmann::json>* events = nullptr,
                         Settings settings = {}) {
        host.route("/update.tar.gz", {200, archive});
        Release release{"0.1.1", "", "", host.url("/update.tar.gz"), signer.sign(archive)};
        if (settings.pubkey.empty()) settings = settings_for(signer, {});
        return download_and_install(settings, release, folder, [events](const auto& message) {
            if (events) events->push_back(message);
        });
    }

    bool has_staging() {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().rfind(".tolvane-update-", 0) == 0) return true;
        }
        return false;
    }

    // Declared first and so destroyed last, after the host's thread has stopped.
    TempFolder temp;
    fs::path folder;
    ReleaseHost host;
    Signer signer;
    const std::string good =
        tar_archive({{"tolvane-quicklook", "new quicklook"}, {"vorlan_scanner", "new scanner"}});
};

TEST_F(UpdaterInstall, VerifiedArchiveReplacesBothExecutables) {
    auto before = folder_state(folder);
    std::vector<nlohmann::json> events;
    auto status = install(good, &events);
    ASSERT_TRUE(status.ok()) << status.error();
    auto after = folder_state(folder);
    ASSERT_EQ(after.size(), 2u);  // nothing left of the staging folder
    for (auto name : {"vorlan_scanner", "tolvane-quicklook"}) {
        // A different inode means the old file was not written over. A process still running from
        // it keeps its own copy.
        EXPECT_NE(after[name].inode, before[name].inode) << name;
        // The archive stored 0600, so the installer sets this mode itself.
        EXPECT_EQ(after[name].mode, 0755u) << name;
    }
    EXPECT_EQ(after["vorlan_scanner"].content, "new scanner");
    EXPECT_EQ(after["tolvane-quicklook"].content, "new quicklook");

    // At least Started, one Progress and Finished.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(),
              (nlohmann::json{{"event", "Started"}, {"data", {{"contentLength", good.size()}}}}));
    std::uint64_t chunks = 0;
    // Runs from the second event to the last but one. Writing i + 1 on the left avoids subtracting
    // from an unsigned size.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i]["event"], "Progress");
        chunks += events[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    // Progress counts the bytes downloaded, which is the compressed size, and matches the
    // contentLength announced at the start.
    EXPECT_EQ(chunks, good.size());
    EXPECT_EQ(events.back(), (nlohmann::json{{"event", "Finished"}}));

    // A plain tar with only the application is fine too.
    ASSERT_TRUE(install(tar_archive({{"vorlan_scanner", "newer scanner"}}, false)).ok());
    EXPECT_EQ(read_file(folder / "vorlan_scanner"), "newer scanner");
    // An executable that is missing from the archive keeps its installed version, here the one
    // from the first update.
    EXPECT_EQ(read_file(folder / "tolvane-quicklook"), "new quicklook");
}

TEST_F(UpdaterInstall, ProgressCountsEveryByteBeforeVerificationHoweverReadsAreGrouped) {
    // A plain 4 MiB tar arrives in reads of at most 256 KiB.
    const std::string big = tar_archive({{"vorlan_scanner", std::string(4 << 20, 'x')}}, false);
    std::string tampered = big;
    // One bit differs and the length does not, so progress has to add up to the same total while
    // the signature fails.
    tampered[tampered.size() - 1024] ^= 0x01;
    struct Case {
        std::string name;
        std::chrono::milliseconds interval;
        // Refers to `big` or `tampered` above, which outlive the table, so the 4 MiB are not
        // copied.
        const std::string& served;
        bool verifies;
        std::size_t progress_messages;  // 0: one per read, at least 16
    } cases[] = {
        {"each read its own", std::chrono::milliseconds(0), big, true, 0},
        {"the first read, then the rest together", std::chrono::hours(1), big, true, 2},
        {"counted in full before the signature fails", std::chrono::hours(1), tampered, false, 2},
    };
    for (const auto& c : cases) {
        host.route("/update.tar", {200, c.served});
        Settings settings = settings_for(signer, {});
        // An interval of 0 reports each read: 4 MiB in reads of at most 256 KiB is at least 16
        // messages. An hour never passes during the test, so the first read is reported alone and
        // the rest in one message at the end.
        settings.progress_interval = c.interval;
        std::vector<nlohmann::json> events;
        // The signature is made for `big` in each case, which is why serving `tampered` fails.
        auto status = download_and_install(
            settings, {"0.1.1", "", "", host.url("/update.tar"), signer.sign(big)}, folder,
            [&](const auto& message) { events.push_back(message); });
        EXPECT_EQ(status.ok(), c.verifies)
            << c.name << ": " << (status.ok() ? std::string() : status.error());
        std::uint64_t counted = 0;
        std::size_t progress = 0;
        for (const auto& event : events) {
            if (event["event"] != "Progress") continue;
            ++progress;
            counted += event["data"]["chunkLength"].get<std::uint64_t>();
        }
        // This holds for the failing case too: the held-back remainder is sent before the
        // signature is checked, so a progress bar reaches its end.
        EXPECT_EQ(counted, big.size()) << c.name;
        if (c.progress_messages == 0) {
            EXPECT_GE(progress, 16u) << c.name;
        } else {
            EXPECT_EQ(progress, c.progress_messages) << c.name;
        }
    }
}

TEST_F(UpdaterInstall, AnUnverifiedArchiveChangesNothing) {
    auto before = folder_state(folder);
    std::string tampered = good;
    // The host serves the changed bytes to both cases. The first signature is for the original,
    // the second fits the changed bytes but comes from a key that the settings do not name.
    tampered[tampered.size() / 2] ^= 0x01;
    host.route("/update.tar.gz", {200, tampered});
    Signer other;
    struct Case {
        std::string name;
        std::string signature;
        std::string error;
    } cases[] = {
        {"flipped archive byte", signer.sign(good), "the signature does not verify"},
        {"other key", other.sign(tampered), "the key id does not match"},
    };
    for (const auto& c : cases) {
        std::vector<nlohmann::json> events;
        Release release{"0.1.1", "", "", host.url("/update.tar.gz"), c.signature};
        auto status = download_and_install(settings_for(signer, {}), release, folder,
                                           [&](const auto& message) { events.push_back(message); });
        ASSERT_FALSE(status.ok()) << c.name;
        EXPECT_EQ(status.error(), "Update signature is not valid: " + c.error) << c.name;
        EXPECT_EQ(folder_state(folder), before) << c.name;
        // Started and Progress do arrive, because verification needs the whole file. Finished must
        // not be sent for an update that was not installed.
        EXPECT_NE(events.back()["event"], "Finished") << c.name;
    }
}

TEST_F(UpdaterInstall, RefusesMembersOtherThanTheKnownExecutables) {
    auto before = folder_state(folder);
    // Several rows put an acceptable member first, so refusing the next one must also undo what
    // was already unpacked. The name counts as a whole: a folder in front, a link, a directory or
    // a second member of the same name is refused. Directories are reported with the slash that
    // the tar format gives them.
    struct Case {
        std::vector<Member> members;
        std::string error;
    } cases[] = {
        {{{"vorlan_scanner", "new"}, {"../escape", "x"}},
         "archive member ../escape is not allowed"},
        {{{"tolvane-quicklook", "new"}, {"bin/vorlan_scanner", "x"}},
         "archive member bin/vorlan_scanner is not allowed"},
        {{{"tolvane-quicklook", "new"}, {"vorlan_scanner", "", AE_IFLNK, "/bin/sh"}},
         "archive member vorlan_scanner is not allowed"},
        {{{"vorlan_scanner", "", AE_IFDIR}}, "archive member vorlan_scanner/ is not allowed"},
        {{{"vorlan_scanner", "a"}, {"vorlan_scanner", "b"}},
         "archive member vorlan_scanner is not allowed"},
        {{{"tolvane-quicklook", "new"}}, "the archive holds no vorlan_scanner"},
    };
    for (const auto& c : cases) {
        // These archives are properly signed, so the signature does not excuse a wrong member.
        auto status = install(tar_archive(c.members));
        ASSERT_FALSE(status.ok()) << c.error;
        EXPECT_EQ(status.error(), "Update install failed: " + c.error);
        EXPECT_EQ(folder_state(folder), before) << c.error;
    }
    // Seen from the application folder, `../escape` would land here, outside what folder_state
    // looks at.
    EXPECT_FALSE(fs::exists(temp.path() / "escape"));
}

TEST_F(UpdaterInstall, RefusesAnUnusableFolderBeforeAnyRequest) {
    // The immutable flag stops even root from creating files in the folder, which permission bits
    // would not. Setting it needs the privilege and a file system that supports it.
    ASSERT_EQ(system(("chattr +i " + folder.string()).c_str()), 0);
    // The result is kept and checked only after the flag is cleared; leaving the test earlier
    // would leave a folder that cannot be deleted.
    auto status = install(good);
    (void)system(("chattr -i " + folder.string()).c_str());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Update install failed: " + folder.string() + " is not writable");

    EXPECT_EQ(installation_folder_refusal("/usr/bin"), "/usr/bin is managed by the system");
    EXPECT_EQ(installation_folder_refusal("/usr/lib/tolvane"),
              "/usr/lib/tolvane is managed by the system");
    // Below /usr, yet meant for software that the system's package manager does not own, so it is
    // accepted.
    EXPECT_EQ(installation_folder_refusal("/usr/local/bin"), std::nullopt);
    // The folder is judged first, so nobody downloads an update that could not be installed.
    EXPECT_EQ(host.requests("/update.tar.gz"), 0);
}

TEST_F(UpdaterInstall, AFailedRenamePutsBackWhatWasReplaced) {
    auto before = folder_state(folder);
    TempFolder staging_parent;
    auto staging = staging_parent.path();
    auto archive = staging / "update.archive";
    write_file(archive, good);
    int renames = 0;
    // Called directly, without download or signature, because only this function takes a
    // replacement for rename.
    auto status = install_archive(archive, staging, folder, DOWNLOAD_CAP,
                                  [&renames](const char* from, const char* to) {
                                      // Only the second call fails. By then one rename has
                                      // succeeded, so there is something to undo, and later calls
                                      // work again, so undoing through the same function is
                                      // possible.
                                      if (++renames == 2) {
                                          // Set as the real rename would set it on an input/output
                                          // error.
                                          errno = EIO;
                                          return -1;
                                      }
                                      return std::rename(from, to);
                                  });
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.error(), StartsWith("Update install failed: could not replace " +
                                           (folder / "vorlan_scanner").string()));
    // The inodes are compared too, so the original files themselves must be back, not copies of
    // them.
    EXPECT_EQ(folder_state(folder), before);
}

TEST_F(UpdaterInstall, AnArchivePastTheCapNamesTheCapItself) {
    TempFolder staging;
    auto archive = staging.path() / "update.archive";
    // Each member fits; together they pass the cap.
    write_file(archive, tar_archive({{"tolvane-quicklook", std::string(700 << 10, 'q')},
                                     {"vorlan_scanner", std::string(700 << 10, 's')}}));
    auto before = folder_state(folder);
    // Two members of 700 KiB make 1400 KiB, over the cap of 1024 KiB. Being repetitive, they
    // compress to far less, so the size of the archive file would not reveal it.
    auto status = install_archive(archive, staging.path(), folder, 1 << 20);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Update install failed: the archive unpacks to more than 1 MiB");
    EXPECT_EQ(folder_state(folder), before);
}

TEST_F(UpdaterInstall, LeftoverStagingFoldersGoAtStartAndBeforeADownload) {
    // Plants what an interrupted update may leave behind, and two traps: a link whose name has the
    // staging prefix but leads elsewhere, and a file whose name lacks the leading dot.
    auto plant = [this] {
        fs::create_directories(folder / ".tolvane-update-Ab12Cd" / "nested");
        write_file(folder / ".tolvane-update-Ab12Cd" / "update.archive", "half an archive");
        fs::create_directory(folder / ".tolvane-update-x");
        fs::create_directory(temp.path() / "elsewhere");
        write_file(temp.path() / "elsewhere" / "kept", "kept");
        fs::create_directory_symlink(temp.path() / "elsewhere", folder / ".tolvane-update-link");
        write_file(folder / "tolvane-update-notes", "not a staging folder");
    };
    const std::set<std::string> left = {"vorlan_scanner", "tolvane-quicklook",
                                        "tolvane-update-notes"};
    auto names = [this] {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            found.insert(entry.path().filename().string());
        }
        return found;
    };

    plant();
    auto plugin = framework::updater_plugin({"0.1.0", true, folder});
    // Cleaning up needs no usable configuration; with neither endpoints nor key the leftovers are
    // gone by now.
    plugin.configure({{"endpoints", nlohmann::json::array()}, {"pubkey", ""}});
    EXPECT_EQ(names(), left);
    // The link was removed without following it, so the file it led to is still there.
    EXPECT_EQ(read_file(temp.path() / "elsewhere" / "kept"), "kept");

    fs::remove_all(temp.path() / "elsewhere");
    plant();
    // The download fails, and the leftovers must go nevertheless, along with the staging folder of
    // this very attempt.
    host.route("/update.tar.gz", {404, ""});
    Release release{"0.1.1", "", "", host.url("/update.tar.gz"), signer.sign(good)};
    EXPECT_FALSE(download_and_install(settings_for(signer, {}), release, folder, [](auto&) {}));
    EXPECT_EQ(names(), left);
}

// --- the plug-in -----------------------------------------------------------------------------

TEST(UpdaterPlugin, ChecksThenInstallsWithProgressToTheCallingWindowOnly) {
    ReleaseHost host;
    TempFolder temp;
    Signer signer;
    const std::string archive = tar_archive({{"vorlan_scanner", "new"}});
    host.route("/update.tar.gz", {200, archive});
    host.route("/latest.json",
               {200, document("0.1.1", host.url("/update.tar.gz"), signer.sign(archive), "")});

    testing_support::FakeApp app;
    // The version is what the offered one is compared with, and the folder is where the
    // executables get installed.
    auto plugin = framework::updater_plugin({"0.1.0", true, temp.path()});
    plugin.configure({{"endpoints", {host.url("/latest.json")}}, {"pubkey", signer.pubkey_line()}});

    testing_support::Answer checked;
    plugin.handle(
        app, "check",
        testing_support::make_invocation("plugin:updater|check", R"({"timeout":5000})", checked));
    // The answer is filled in while the fake application runs its pending work, so `checked` can
    // be read only afterwards.
    app.run_all();
    ASSERT_TRUE(checked.ok) << checked.json;
    auto offered = checked.value();
    EXPECT_EQ(offered["version"], "0.1.1");
    EXPECT_EQ(offered["currentVersion"], "0.1.0");
    EXPECT_EQ(offered["date"], "2026-12-01T10:00:00Z");
    // Empty notes reach the page as an empty string, not as null.
    EXPECT_EQ(offered["body"], "");

    testing_support::Answer stale;
    plugin.handle(app, "download_and_install",
                  testing_support::make_invocation("plugin:updater|download_and_install",
                                                   R"({"rid":999,"onEvent":7})", stale));
    // Answered at once, without run_all: an id that no check handed out is refused before any work
    // is queued.
    EXPECT_EQ(stale.value(), "Update install failed: the update is no longer available");

    // Passes back the rid from the check's answer, which is how the plug-in finds the release
    // again. onEvent is the channel number that the progress scripts below must carry.
    testing_support::Answer installed;
    plugin.handle(app, "download_and_install",
                  testing_support::make_invocation(
                      "plugin:updater|download_and_install",
                      nlohmann::json{{"rid", offered["rid"]}, {"onEvent", 7}}.dump(), installed));
    app.run_all();
    ASSERT_TRUE(installed.ok) << installed.json;
    EXPECT_EQ(read_file(temp.path() / "vorlan_scanner"), "new");
    ASSERT_FALSE(app.scripts.empty());
    for (const auto& [window, script] : app.scripts) {
        EXPECT_EQ(window, "main");
        // The test before && makes the script do nothing in a page that has no channel function,
        // instead of throwing.
        EXPECT_THAT(script,
                    StartsWith("window.__TOLVANE_CHANNEL__ && window.__TOLVANE_CHANNEL__(7, "));
    }
    EXPECT_THAT(app.scripts.back().second, HasSubstr(R"({"event":"Finished"})"));

    // Without release addresses the check fails with the text the interface shows.
    auto bare = framework::updater_plugin({"0.1.0", true, temp.path()});
    // Configuring without endpoints succeeds; the error comes only when a check is asked for.
    bare.configure({{"endpoints", nlohmann::json::array()}, {"pubkey", ""}});
    testing_support::Answer refused;
    bare.handle(app, "check",
                testing_support::make_invocation("plugin:updater|check", "{}", refused));
    app.run_all();
    EXPECT_EQ(refused.value(), "Update check failed: no release addresses are configured.");
}

TEST(UpdaterChannel, ScriptsCarryOnlyJson) {
    testing_support::FakeApp app;
    // The text holds a quote, a closing bracket and a closing script tag, which would end the call
    // early if it were pasted in unescaped.
    framework::ChannelSender(app, "menubar", 3).send({{"reason", "</script>\"); alert(1); (\""}});
    ASSERT_EQ(app.scripts.size(), 1u);
    EXPECT_EQ(app.scripts[0].first, "menubar");
    const auto& script = app.scripts[0].second;
    // Skips the 4 characters of `(3, `, so that what is left begins with the JSON argument.
    auto json = script.substr(script.find("(3, ") + 4);
    json.resize(json.size() - 2);  // ");"
    // Parsing gives back the same text, so it went through as one string value.
    EXPECT_EQ(nlohmann::json::parse(json)["reason"], "</script>\"); alert(1); (\"");
    // Channel numbers are not negative, and a string of digits is not converted to one.
    EXPECT_EQ(framework::channel_id(nlohmann::json(-1)), std::nullopt);
    EXPECT_EQ(framework::channel_id(nlohmann::json("7")), std::nullopt);
    EXPECT_EQ(framework::channel_id(nlohmann::json(7)), 7u);
}

}  // namespace
