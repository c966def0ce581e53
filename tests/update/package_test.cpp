// scripts/package-windows makes a package that the program's own update check accepts from a
// host serving it and its self-update installs, and whose every byte counts.
#include <filesystem>
#include <functional>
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
#include "support/package_script.hpp"
#include "support/pack_fixture.hpp"
#include "support/signer.hpp"
#include "support/temp_dir.hpp"
#include "update/release.hpp"
#include "update/release_host.hpp"

namespace wyvern::update {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using test::package;
using test::Packaging;

std::string decode_base64(const std::string& text) {
    std::string out(text.size(), '\0');
    std::size_t size = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &size, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        throw std::runtime_error("not base64");
    out.resize(size);
    return out;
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
        test::write_test_key(key);
    }
    // What the release host serves: the package's manifest and executable, as given.
    void publish(const std::string& manifest, const std::string& build) {
        server.serve(std::string(kReleases) + "latest/download/launcher.json", manifest);
        server.serve(std::string(kReleases) + "download/v0.2.4/wyvernholme-launcher.exe", build);
    }
};

TEST_F(PackageWindows, TheUpdateCheckTakesThePackageAndRefusesAnyChangedByte) {
    // The stripping of the build left its debug file beside the package, as did an earlier
    // version of the script under another name; the program named now (the stripped one, signed)
    // replaces the package and leaves both as they are.
    test::write_earlier_package(out);
    const fs::path debug = dir / "package.do-not-publish" / "wyvernholme-launcher.debug";
    const fs::path old_debug = dir / "package.do-not-publish.debug";
    test::write_file(debug, "debug information");
    test::write_file(old_debug, "an earlier build's debug information");
    const Packaging run = package(dir.path(), {"--key", key.string(), "--url-base", url_base + "/", "--version",
                                               "0.2.4", "--out", out.string(), exe.string()});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::string build = test::read_file(exe);
    const std::string sha256 = test::sha256_hex(build);
    EXPECT_THAT(test::names_in(out),
                UnorderedElementsAre("wyvernholme-launcher.exe", "launcher.json", "SHA256SUMS", "release.txt"));
    EXPECT_EQ(test::read_file(debug), "debug information");
    EXPECT_EQ(test::read_file(old_debug), "an earlier build's debug information");
    // Nothing of the run's own is left beside the package.
    EXPECT_THAT(test::names_in(dir.path()), UnorderedElementsAre("build", "keys", "package", "package.do-not-publish",
                                                                 "package.do-not-publish.debug"));
    EXPECT_EQ(test::read_file(out / "wyvernholme-launcher.exe"), build);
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
    // The packager refuses (1) what the update check would; the script itself (2) what it cannot
    // do, such as make its work folder beside the package folder where a file stands in the way.
    const struct {
        std::vector<std::string> args;
        int exit_code;
        std::string error;
    } cases[] = {
        {{"--url-base", "http://127.0.0.1/x"}, 1, "Se requiere una URL HTTPS sin credenciales"},
        {{"--url-base", "https://user@example.com/x"}, 1, "Se requiere una URL HTTPS sin credenciales"},
        {{"--version", "v0.2.4"}, 1, "Versión semántica inválida"},
        {{"--version", "0.2.4-rc.1"}, 1, "Versión de lanzamiento inválida"},
        {{"--key", not_a_key.string()}, 1, "not a PEM private key"},
        {{"--key", (dir / "missing.pem").string()}, 1, "cannot read the key"},
        {{empty.string()}, 1, "Tamaño de actualización inválido"},
        {{dir.path().string() + "/missing.exe"}, 2, "no executable at"},
        {{"--out", (exe / "package").string()}, 2,
         exe.string() + ", where the package folder goes, is a file, not a folder"},
        {{"--out", (exe / "v0.2.4" / "package").string()}, 2,
         "cannot be made: " + exe.string() + " is a file, not a folder"},
    };
    const std::vector<std::string> before = test::contents_below(dir.path());
    for (const auto& c : cases) {
        // The case's own values go last: the later of two values is the one taken.
        std::vector<std::string> args = {"--key", key.string(), "--url-base", url_base, "--out", out.string(),
                                         exe.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Packaging run = package(dir.path(), args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.error << ": " << run.output;
        EXPECT_THAT(run.output, HasSubstr(c.error));
        EXPECT_EQ(test::contents_below(dir.path()), before) << c.error;
    }
    // Without a version the package is of the version these sources build; the folders it goes
    // in are made.
    const fs::path made = dir / "releases" / "v0.2.4" / "package";
    const Packaging run =
        package(dir.path(), {"--key", key.string(), "--url-base", url_base, "--out", made.string(), exe.string()});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_THAT(test::read_file(made / "release.txt"),
                ::testing::StartsWith("version " + platform::config().program_version + "\n"));
}

// Everything in the package folder is published: what the script did not put there stops it, and
// a refused package leaves the earlier one whole.
TEST_F(PackageWindows, AnEarlierPackageStaysWhenTheNewOneIsRefused) {
    const struct {
        std::string what;
        std::function<void()> put;
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {"the signed program put in the folder",
         [&] { test::write_file(out / "wyvernholme-launcher-signed.exe", "MZ"); }, {},
         "wyvernholme-launcher-signed.exe"},
        {"a folder in it", [&] { fs::create_directory(out / "notes"); }, {}, "notes"},
        {"a link in place of a file of the package",
         [&] {
             fs::remove(out / "SHA256SUMS");
             fs::create_symlink(dir / "keys", out / "SHA256SUMS");
         },
         {}, "SHA256SUMS"},
        {"a URL the update check refuses", [] {}, {"--url-base", "http://127.0.0.1/x"},
         "Se requiere una URL HTTPS sin credenciales"},
    };
    for (const auto& c : cases) {
        fs::remove_all(out);
        test::write_earlier_package(out);
        c.put();
        const std::vector<std::string> before = test::contents_below(out);
        std::vector<std::string> args = {"--key", key.string(), "--url-base", url_base, "--out", out.string(),
                                         exe.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Packaging run = package(dir.path(), args);
        EXPECT_NE(run.exit_code, 0) << c.what;
        EXPECT_THAT(run.output, HasSubstr(c.error)) << c.what;
        EXPECT_EQ(test::contents_below(out), before) << c.what;
        EXPECT_THAT(test::names_in(dir.path()), UnorderedElementsAre("build", "keys", "package")) << c.what;
    }
}

}  // namespace
}  // namespace wyvern::update
