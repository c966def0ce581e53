#include <gtest/gtest.h>

#include <fstream>

#include "platform/platform.hpp"
#include "support/stuck_files.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(ReadRegularFile, ReadsUpToTheCapAndRefusesAnythingElse) {
    test::TempDir dir;
    write(dir / "ten", "0123456789");
    fs::create_directory(dir / "folder");
    fs::create_symlink("ten", dir / "link");
    test::make_fifo(dir / "fifo");
    test::link_to_dev_zero(dir / "zero");
    // Sparse: its size alone is over the cap, nothing needs writing.
    write(dir / "huge", "");
    fs::resize_file(dir / "huge", std::uintmax_t{1} << 32);

    struct Case {
        const char* name;
        std::size_t cap;
        std::optional<std::string> bytes;
        std::errc error{};
    } cases[] = {
        {"ten", 10, "0123456789"},
        {"ten", 1000, "0123456789"},
        {"link", 10, "0123456789"},
        {"ten", 9, std::nullopt, std::errc::file_too_large},
        {"huge", 1 << 20, std::nullopt, std::errc::file_too_large},
        {"fifo", 1 << 20, std::nullopt, std::errc::invalid_argument},
        {"zero", 1 << 20, std::nullopt, std::errc::invalid_argument},
        {"folder", 1 << 20, std::nullopt, std::errc::is_a_directory},
        {"missing", 1 << 20, std::nullopt, std::errc::no_such_file_or_directory},
    };
    for (const auto& c : cases) {
        const fs::path path = dir / c.name;
        auto read = test::within(5s, [&] { return platform().read_regular_file(path, c.cap); }, dir / "fifo");
        ASSERT_TRUE(read) << c.name << ": the read did not end";
        if (c.bytes) {
            ASSERT_TRUE(*read) << c.name << ": " << read->error().one_line();
            EXPECT_EQ(**read, *c.bytes) << c.name;
        } else {
            ASSERT_FALSE(*read) << c.name;
            EXPECT_EQ(read->error().code(), std::make_error_code(c.error)) << c.name;
        }
    }
}

}  // namespace
}  // namespace wyvern::platform
