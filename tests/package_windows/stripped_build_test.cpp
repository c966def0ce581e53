// scripts/package-windows strips the Windows build and leaves its debug information beside the
// package, never in it, where the executable's link finds it through the signing steps. The
// stripping needs mingw-w64's binutils, which the Linux tests do not install: scripts/test-windows
// runs this program on the build it made (WINDOWS_BUILD_DIR, as the script reads it).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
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
    fs::path debug = dir / "package.do-not-publish.debug";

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
    // What earlier runs left: a package with the debug file they kept in it, and one beside it.
    for (const char* name : {"wyvernholme-launcher.exe", "launcher.json", "SHA256SUMS", "release.txt",
                             "wyvernholme-launcher.do-not-publish.debug"})
        write_file(out / name, std::string("an earlier package's ") + name);
    write_file(debug, "an earlier build's debug information");

    // The folder named with a trailing "/" still has its debug file beside it.
    const Packaging stripped = run(out.string() + "/");
    ASSERT_EQ(stripped.exit_code, 0) << stripped.output;
    EXPECT_THAT(names_in(out),
                UnorderedElementsAre("wyvernholme-launcher.exe", "launcher.json", "SHA256SUMS", "release.txt"));
    EXPECT_THAT(names_in(dir.path()), UnorderedElementsAre("keys", "package", debug.filename().string()));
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

// Once the package is whole, a debug file that cannot be put beside it fails nothing: the
// script says where it kept it.
TEST_F(StrippedPackage, ADebugFileThatCannotGoBesideAWholePackageIsAWarning) {
    write_file(debug / "in the way", "");
    const Packaging run_result = run(out.string());
    ASSERT_EQ(run_result.exit_code, 0) << run_result.output;
    EXPECT_THAT(run_result.output, HasSubstr("warning: the debug file could not be put at " + debug.string()));
    const std::string program = read_file(out / "wyvernholme-launcher.exe");
    EXPECT_EQ(read_file(out / "SHA256SUMS"), sha256_hex(program) + "  wyvernholme-launcher.exe\n");
    EXPECT_TRUE(fs::exists(out / "launcher.json"));
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with(".package.making-")) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u) << run_result.output;
    EXPECT_THAT(run_result.output, HasSubstr("it is kept in " + kept[0].string()));
    EXPECT_THAT(names_in(kept[0]), UnorderedElementsAre(debug.filename().string()));
    EXPECT_TRUE(links_to(program, kept[0] / debug.filename()));
}

}  // namespace
}  // namespace wyvern::test
