// scripts/package-windows strips the Windows build and leaves its debug information beside the
// package, never in it, where the executable's link finds it through the signing steps; the
// executable's bytes do not depend on where or when the package is made. The stripping needs
// mingw-w64's binutils, which the Linux tests do not install: scripts/test-windows runs this
// program on the build it made (WINDOWS_BUILD_DIR, as the script reads it).
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/pack_fixture.hpp"
#include "support/package_script.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// The CRC-32 a .gnu_debuglink section holds of the file it names.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (const unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The executable's .gnu_debuglink names `debug` and holds its checksum, as gdb checks it: the
// section is the name, a NUL, padding to four bytes and the CRC-32, least significant byte first.
::testing::AssertionResult links_to(const std::string& exe, const fs::path& debug) {
    const std::string name = debug.filename().string();
    const auto at = exe.find(name + '\0');
    if (at == std::string::npos) return ::testing::AssertionFailure() << "no link names " << name;
    const std::size_t crc_at = at + (name.size() + 4) / 4 * 4;
    if (crc_at + 4 > exe.size()) return ::testing::AssertionFailure() << "the link to " << name << " is cut short";
    std::uint32_t linked = 0;
    for (int i = 3; i >= 0; --i) linked = linked << 8 | static_cast<unsigned char>(exe[crc_at + i]);
    if (linked != crc32(read_file(debug)))
        return ::testing::AssertionFailure() << "the link's checksum is not that of " << debug;
    return ::testing::AssertionSuccess();
}

struct StrippedPackage : ::testing::Test {
    TempDir dir;
    fs::path build;
    fs::path key = dir / "keys" / "release.pem";
    fs::path out = dir / "package";
    fs::path debug = dir / "package.do-not-publish" / "wyvernholme-launcher.debug";

    void SetUp() override {
        // The script strips the build of the folder it is given, as this test is.
        const char* folder = std::getenv("WINDOWS_BUILD_DIR");
        ASSERT_TRUE(folder && fs::is_regular_file(fs::path(folder) / "wyvernholme-launcher.exe"))
            << "WINDOWS_BUILD_DIR names no Windows build; scripts/test-windows runs this on the one it made";
        build = fs::path(folder) / "wyvernholme-launcher.exe";
        write_test_key(key);
    }
    // Packs the build stripped, or the program named.
    Packaging run(const std::string& out_arg, const std::vector<std::string>& exe = {}) {
        std::vector<std::string> args = {"--key", key.string(), "--url-base", "https://example.com/download/v1.0.0",
                                         "--version", "1.0.0", "--out", out_arg};
        args.insert(args.end(), exe.begin(), exe.end());
        return package(dir.path(), args);
    }
};

TEST_F(StrippedPackage, TheDebugFileLiesBesideThePackageAndStillMatchesItOnceSigned) {
    // What earlier runs left: a package with the debug file they kept in it, an earlier build's
    // debug file beside it, and the one earlier versions put beside it under the folder's name.
    write_earlier_package(out);
    write_file(debug, "an earlier build's debug information");
    write_file(dir / "package.do-not-publish.debug", "an earlier version's debug information");

    // The folder named with a trailing "/" still has its debug file beside it.
    const Packaging stripped = run(out.string() + "/");
    ASSERT_EQ(stripped.exit_code, 0) << stripped.output;
    EXPECT_THAT(names_in(out),
                UnorderedElementsAre("wyvernholme-launcher.exe", "launcher.json", "SHA256SUMS", "release.txt"));
    EXPECT_THAT(names_in(dir.path()), UnorderedElementsAre("keys", "package", "package.do-not-publish"));
    EXPECT_THAT(names_in(debug.parent_path()), UnorderedElementsAre("wyvernholme-launcher.debug"));
    const std::string program = read_file(out / "wyvernholme-launcher.exe");
    const std::string debug_information = read_file(debug);
    EXPECT_LT(program.size(), fs::file_size(build) / 2);
    EXPECT_THAT(debug_information, HasSubstr(".debug_info"));
    EXPECT_TRUE(links_to(program, debug));
    EXPECT_THAT(stripped.output, HasSubstr(debug.string()));

    // The operators sign the stripped program outside the folder (signing adds its certificate
    // table at the end) and pack the signed one: the debug file stays as it was, and matches.
    const fs::path signed_program = dir / "signed" / "wyvernholme-launcher.exe";
    write_file(signed_program, program + "a certificate table");
    const Packaging signed_run = run(out.string(), {signed_program.string()});
    ASSERT_EQ(signed_run.exit_code, 0) << signed_run.output;
    EXPECT_THAT(names_in(out),
                UnorderedElementsAre("wyvernholme-launcher.exe", "launcher.json", "SHA256SUMS", "release.txt"));
    EXPECT_EQ(read_file(out / "wyvernholme-launcher.exe"), program + "a certificate table");
    EXPECT_EQ(read_file(out / "SHA256SUMS"),
              sha256_hex(program + "a certificate table") + "  wyvernholme-launcher.exe\n");
    EXPECT_EQ(read_file(debug), debug_information);
    EXPECT_TRUE(links_to(read_file(out / "wyvernholme-launcher.exe"), debug));
}

// What is published is the same wherever and whenever the build is packed: neither the package
// folder's name nor the time goes into the executable.
TEST_F(StrippedPackage, OneBuildPackedInFoldersOfOtherNamesGivesTheSameExecutable) {
    const Packaging first = run((dir / "release-a").string());
    ASSERT_EQ(first.exit_code, 0) << first.output;
    // objcopy stamps what it writes with the time of day unless told otherwise: the second
    // package is made in a later second than the first.
    for (const std::time_t made = std::time(nullptr); std::time(nullptr) == made;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const Packaging second = run((dir / "other-name-b").string());
    ASSERT_EQ(second.exit_code, 0) << second.output;
    const std::string program = read_file(dir / "release-a" / "wyvernholme-launcher.exe");
    EXPECT_EQ(sha256_hex(program), sha256_hex(read_file(dir / "other-name-b" / "wyvernholme-launcher.exe")));
    EXPECT_EQ(program.find("release-a"), std::string::npos) << "the executable names its package folder";
    EXPECT_TRUE(links_to(program, dir / "other-name-b.do-not-publish" / "wyvernholme-launcher.debug"));
}

// What stands where the debug file goes and cannot take it is refused before any work, not found
// once the package is whole: the earlier package, and all beside it, stays as it was.
TEST_F(StrippedPackage, WhatStandsWhereTheDebugFileGoesIsRefusedBeforeAnyWork) {
    const fs::path debug_folder = debug.parent_path();
    const fs::path elsewhere = dir / "elsewhere";
    const struct {
        std::string what;
        std::function<void()> put;
        std::string error;
    } cases[] = {
        {"a folder in the debug file's place", [&] { write_file(debug / "in the way", ""); },
         debug.string() + ", where the debug file goes, is a folder, not a file; move it away"},
        {"a file in place of the debug folder", [&] { write_file(debug_folder, "notes"); },
         debug_folder.string() + ", where the debug file goes, is a file, not a folder; move it away"},
        {"a link in place of the debug folder",
         [&] {
             fs::create_directory(elsewhere);
             fs::create_directory_symlink(elsewhere, debug_folder);
         },
         debug_folder.string() + ", where the debug file goes, is a link, not a folder; move it away"},
    };
    for (const auto& c : cases) {
        fs::remove_all(out);
        fs::remove_all(debug_folder);
        fs::remove_all(elsewhere);
        write_earlier_package(out);
        c.put();
        const std::vector<std::string> before = contents_below(dir.path());
        const Packaging refused = run(out.string());
        EXPECT_EQ(refused.exit_code, 2) << c.what;
        EXPECT_EQ(refused.output, "package-windows: " + c.error + "\n") << c.what;
        EXPECT_EQ(contents_below(dir.path()), before) << c.what;
    }
}

}  // namespace
}  // namespace wyvern::test
