// scripts/package-windows makes a package that the program's own update check accepts from a
// host serving it and its self-update installs, and whose every byte counts.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "main/apply_update.hpp"
#include "platform/platform.hpp"
#include "records/envelope.hpp"
#include "support/fake_exe.hpp"
#include "support/https_server.hpp"
#include "support/pack_fixture.hpp"
#include "support/signer.hpp"
#include "support/temp_dir.hpp"
#include "update/release.hpp"
#include "update/release_host.hpp"

extern char** environ;

namespace wyvern::update {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct Packaging {
    int exit_code = -1;
    std::string output;  // standard output and error together
};

// Runs the script with the packager of this build; its output goes to a file in `dir`.
Packaging package(const fs::path& dir, const std::vector<std::string>& args) {
    const fs::path output = dir / "package-output.txt";
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.emplace_back(std::string("WYVERN_PACKAGE_TOOL=") + WYVERN_PACKAGE_TOOL);
    std::vector<std::string> argv_text = {"/bin/bash", WYVERN_PACKAGE_SCRIPT};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (auto& t : texts) out.push_back(t.data());
        out.push_back(nullptr);
        return out;
    };
    auto argv = pointers(argv_text);
    auto envp = pointers(env_text);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    Packaging run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.output = test::read_file(output);
    fs::remove(output);
    return run;
}

std::string decode_base64(const std::string& text) {
    std::string out(text.size(), '\0');
    std::size_t size = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &size, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        throw std::runtime_error("not base64");
    out.resize(size);
    return out;
}

// The test key's private half as `openssl genpkey -algorithm ed25519` writes a key.
void write_test_key(const fs::path& path) {
    const auto& secret = test::test_key_pair().secret_key;
    std::string der("\x30\x2e\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70\x04\x22\x04\x20", 16);
    der.append(reinterpret_cast<const char*>(secret.data()), 32);
    test::write_file(path, "-----BEGIN PRIVATE KEY-----\n" + test::base64(der) + "\n-----END PRIVATE KEY-----\n");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

struct PackageWindows : ReleaseHostTest {
    test::TempDir dir;
    fs::path exe = dir / "build" / "stand-in.exe";
    fs::path key = dir / "keys" / "release.pem";
    fs::path out = dir / "package";
    std::string url_base = server.url(std::string(kReleases) + "download/v0.2.4");

    PackageWindows() {
        // A NUL, line ends and every byte value: the package must carry bytes, not text.
        std::string bytes = std::string("MZ\0\r\n", 5) + test::HttpsServer::pattern_bytes(300'000);
        test::write_file(exe, bytes);
        write_test_key(key);
    }
    // What the release host serves: the package's manifest and executable, as given.
    void publish(const std::string& manifest, const std::string& build) {
        server.serve(std::string(kReleases) + "latest/download/launcher.json", manifest);
        server.serve(std::string(kReleases) + "download/v0.2.4/wyvernholme-launcher.exe", build);
    }
};

TEST_F(PackageWindows, TheUpdateCheckTakesThePackageAndRefusesAnyChangedByte) {
    // What the stripping of the build left for the operators; a program named afterwards (the
    // stripped one, signed) is packed beside it.
    const std::string debug_name = "wyvernholme-launcher.do-not-publish.debug";
    test::write_file(out / debug_name, "debug information");
    const Packaging run = package(dir.path(), {"--key", key.string(), "--url-base", url_base + "/", "--version",
                                               "0.2.4", "--out", out.string(), exe.string()});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::string build = test::read_file(exe);
    const std::string sha256 = test::sha256_hex(build);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("wyvernholme-launcher.exe", "launcher.json", "SHA256SUMS",
                                                       "release.txt", debug_name));
    EXPECT_EQ(test::read_file(out / "wyvernholme-launcher.exe"), build);
    EXPECT_EQ(test::read_file(out / debug_name), "debug information");
    EXPECT_EQ(test::read_file(out / "SHA256SUMS"), sha256 + "  wyvernholme-launcher.exe\n");
    EXPECT_THAT(test::read_file(out / "release.txt"),
                HasSubstr("size " + std::to_string(build.size()) + "\nsha256 " + sha256 + "\n"));

    const std::string manifest = test::read_file(out / "launcher.json");
    publish(manifest, build);
    {
        auto update = check_launcher_update(data.path());
        ASSERT_TRUE(update) << update.error().one_line();
        ASSERT_TRUE(*update);
        EXPECT_EQ((*update)->version.core_text(), "0.2.4");
        EXPECT_EQ(test::read_file((*update)->download.path()), build);
    }

    // One byte of the signed manifest changed: re-encoded, so only the signature can tell.
    auto envelope = records::read_envelope(manifest).value();
    std::string payload = decode_base64(envelope.payload);
    payload[payload.find("0.2.4") + 4] = '5';
    const std::string forged =
        R"({"payload":")" + test::base64(payload) + R"(","signature":")" + envelope.signature + "\"}";
    std::string flipped = build;
    flipped[build.size() / 2] ^= 1;
    const struct {
        std::string manifest, build, error;
    } changed[] = {
        {forged, build, "Firma de manifiesto inválida"},
        {manifest, flipped, "El SHA-256 no coincide"},
        {manifest, build + '\0', "El archivo no tiene el tamaño esperado"},
    };
    for (const auto& c : changed) {
        publish(c.manifest, c.build);
        auto update = check_launcher_update(data.path());
        ASSERT_FALSE(update) << c.error;
        EXPECT_THAT(update.error().one_line(), ::testing::StartsWith(c.error));
        EXPECT_TRUE(fs::is_empty(data.path())) << c.error;
    }
}

// A release published as the package lays it out, found, installed in place of the running
// executable and started as the self-update does it.
TEST_F(PackageWindows, TheSelfUpdateInstallsThePackageAndStartsIt) {
    test::write_fake_exe(exe, dir / "restart.log", {});
    const Packaging run = package(dir.path(), {"--key", key.string(), "--url-base", url_base + "/", "--version",
                                               "0.2.4", "--out", out.string(), exe.string()});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::string build = test::read_file(out / "wyvernholme-launcher.exe");
    publish(test::read_file(out / "launcher.json"), build);

    platform::TestPlatform test_platform;
    platform::ScopedPlatform scope{test_platform};
    const fs::path running = dir / "bin" / "wyvernholme-launcher.exe";
    test::write_file(running, "old build");
    test_platform.set_current_exe(running);
    auto update = check_launcher_update(data.path());
    ASSERT_TRUE(update) << update.error().one_line();
    ASSERT_TRUE(*update);
    auto installed = main::apply_update_and_restart(std::move(**update));
    ASSERT_TRUE(installed) << installed.error().one_line();
    EXPECT_EQ(test::read_file(running), build);
    EXPECT_EQ(test::wait_for_fake_exe_log(dir / "restart.log"),
              (std::vector<std::vector<std::string>>{{"--after-update"}}));
    EXPECT_TRUE(fs::is_empty(data.path()));
}

TEST_F(PackageWindows, RefusesWhatTheUpdateCheckWouldRefuseAndWritesNothing) {
    const fs::path empty = dir / "empty.exe";
    test::write_file(empty, "");
    const fs::path not_a_key = dir / "keys" / "not-a-key.pem";
    test::write_file(not_a_key, "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--url-base", "http://127.0.0.1/x"}, "Se requiere una URL HTTPS sin credenciales"},
        {{"--url-base", "https://user@example.com/x"}, "Se requiere una URL HTTPS sin credenciales"},
        {{"--version", "v0.2.4"}, "Versión semántica inválida"},
        {{"--version", "0.2.4-rc.1"}, "Versión de lanzamiento inválida"},
        {{"--key", not_a_key.string()}, "not a PEM private key"},
        {{"--key", (dir / "missing.pem").string()}, "cannot read the key"},
        {{empty.string()}, "Tamaño de actualización inválido"},
        {{dir.path().string() + "/missing.exe"}, "no executable at"},
    };
    for (const auto& c : cases) {
        // The case's own values go last: the later of two values is the one taken.
        std::vector<std::string> args = {"--key", key.string(), "--url-base", url_base, "--out", out.string(),
                                         exe.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Packaging run = package(dir.path(), args);
        EXPECT_NE(run.exit_code, 0) << c.error;
        EXPECT_THAT(run.output, HasSubstr(c.error));
        EXPECT_FALSE(fs::exists(out)) << c.error;
    }
    // Without a version the package is of the version these sources build.
    const Packaging run =
        package(dir.path(), {"--key", key.string(), "--url-base", url_base, "--out", out.string(), exe.string()});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_THAT(test::read_file(out / "release.txt"),
                ::testing::StartsWith("version " + platform::config().program_version + "\n"));
}

}  // namespace
}  // namespace wyvern::update
