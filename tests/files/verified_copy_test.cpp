#include "files/verified_copy.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstring>
#include <tuple>

#include "support/https_server.hpp"
#include "platform/text.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::files {
namespace {

namespace fs = std::filesystem;

// Known digests.
constexpr std::string_view kAbc256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr std::string_view kAbc1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
constexpr std::string_view kEmpty256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr std::string_view kEmpty1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
// A million "a".
constexpr std::string_view kMillion256 = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
constexpr std::string_view kMillion1 = "34aa973cd4c4daa4f61eeb2bdbad27316534016f";

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A pipe holding `bytes`, its write end closed: reads show exactly how far a copy went.
#ifdef _WIN32
struct Pipe {
    HANDLE read_end = nullptr;
    explicit Pipe(std::string_view bytes) {
        HANDLE write_end = nullptr;
        EXPECT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, static_cast<DWORD>(bytes.size() + 4096)));
        DWORD n = 0;
        EXPECT_TRUE(bytes.empty() || ::WriteFile(write_end, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
        EXPECT_EQ(n, bytes.size());
        ::CloseHandle(write_end);
    }
    ~Pipe() { ::CloseHandle(read_end); }
    platform::FileHandle source() const {
        HANDLE copy = nullptr;
        EXPECT_TRUE(::DuplicateHandle(::GetCurrentProcess(), read_end, ::GetCurrentProcess(), &copy, 0, FALSE,
                                      DUPLICATE_SAME_ACCESS));
        return platform::FileHandle(copy);
    }
    std::string rest() const {
        std::string out(1 << 16, '\0');
        DWORD n = 0;
        if (!::ReadFile(read_end, out.data(), static_cast<DWORD>(out.size()), &n, nullptr)) n = 0;
        out.resize(n);
        return out;
    }
};
#else
struct Pipe {
    int read_end = -1;
    explicit Pipe(std::string_view bytes) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fds[1]);
        read_end = fds[0];
    }
    ~Pipe() { ::close(read_end); }
    platform::FileHandle source() const { return platform::FileHandle(::dup(read_end)); }
    std::string rest() const {
        std::string out(1 << 16, '\0');
        ssize_t n = ::read(read_end, out.data(), out.size());
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return out;
    }
};
#endif

// An open file moved to `offset`.
platform::FileHandle opened_at(const fs::path& path, std::int64_t offset) {
    auto file = platform::open_for_reading(path);
    EXPECT_TRUE(file);
    if (!file) return platform::FileHandle();
#ifdef _WIN32
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    EXPECT_TRUE(::SetFilePointerEx(file->fd(), to, nullptr, FILE_BEGIN));
#else
    EXPECT_EQ(::lseek(file->fd(), offset, SEEK_SET), offset);
#endif
    return std::move(*file);
}

std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path());
    return out;
}

TEST(VerifiedCopyTest, ChecksSizeThenSha256ThenSha1) {
    struct Case {
        const char* name;
        std::string content;
        std::uint64_t size;
        std::string sha256;
        std::optional<std::string> sha1;
        std::string error;  // empty: success
    };
    const std::string wrong256(64, '0');
    const std::string wrong1(40, '0');
    const Case cases[] = {
        {"exact, both digests", "abc", 3, std::string(kAbc256), std::string(kAbc1), ""},
        {"no SHA-1 expected", "abc", 3, std::string(kAbc256), std::nullopt, ""},
        {"empty", "", 0, std::string(kEmpty256), std::string(kEmpty1), ""},
        {"one byte longer", "abcd", 3, std::string(kAbc256), std::nullopt, "El archivo no tiene el tamaño esperado"},
        {"far longer", "abc" + std::string(5000, 'x'), 3, std::string(kAbc256), std::nullopt,
         "El archivo no tiene el tamaño esperado"},
        {"shorter", "ab", 3, std::string(kAbc256), std::nullopt, "El archivo no tiene el tamaño esperado"},
        {"size first", "ab", 3, wrong256, wrong1, "El archivo no tiene el tamaño esperado"},
        {"upper-case SHA-256", "abc", 3, upper(kAbc256), std::nullopt, "El SHA-256 no coincide"},
        {"SHA-256 before SHA-1", "abc", 3, wrong256, wrong1, "El SHA-256 no coincide"},
        {"wrong SHA-1", "abc", 3, std::string(kAbc256), wrong1, "El SHA-1 no coincide"},
        {"upper-case SHA-1", "abc", 3, std::string(kAbc256), upper(kAbc1), "El SHA-1 no coincide"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        Pipe pipe(c.content);
        auto staged = copy_verified_to_temp(pipe.source(), dir.path(), c.size, c.sha256, c.sha1);
        // At most size + 1 bytes were taken from the source.
        EXPECT_EQ(pipe.rest(), c.content.substr(std::min<std::size_t>(c.size + 1, c.content.size())));
        if (c.error.empty()) {
            ASSERT_TRUE(staged) << staged.error().one_line();
            EXPECT_EQ(test::read_file(staged->path()), c.content);
            continue;
        }
        ASSERT_FALSE(staged);
        EXPECT_EQ(staged.error().one_line(), c.error);
        EXPECT_TRUE(entries(dir.path()).empty());
    }
}

// Digest of the whole text at once, as a reference for the streamed hashers.
std::string one_shot(const EVP_MD* md, std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr), 1);
    return platform::to_hex(digest, length);
}

// Beside the writer, chunks are hashed on helpers while later ones are written; on the writer,
// at once. Either way, and whether the chunks are copied in (write) or filled in place
// (buffer and commit), the digests and the file must describe the same bytes in the same order.
TEST(HashingWriterTest, MixedChunkSizesGiveTheDigestsOfTheWholeFile) {
    const std::string content = test::HttpsServer::pattern_bytes(1'500'000);
    const std::size_t sizes[] = {1, 300'000, 5, 65'536, 65'535, 70'000, 0, 200'000, 3, 262'144};
    for (auto [hashing, in_place, with_sha1] : {std::tuple{Hashing::beside, false, true}, {Hashing::beside, true, true},
                                                {Hashing::on_writer, false, true}, {Hashing::on_writer, true, true},
                                                {Hashing::beside, true, false}, {Hashing::on_writer, false, false}}) {
        {
            SCOPED_TRACE(std::string(hashing == Hashing::beside ? "beside" : "on the writer") +
                         (in_place ? ", filled in place" : ", copied in") + (with_sha1 ? "" : ", no SHA-1"));
            test::TempDir dir;
            auto temp = platform::TempFile::create_in(dir.path());
            ASSERT_TRUE(temp);
            std::size_t offset = 0;
            {
                HashingWriter writer(*temp, hashing, with_sha1);
                for (std::size_t i = 0; offset < content.size(); ++i) {
                    std::size_t n = std::min(sizes[i % std::size(sizes)], content.size() - offset);
                    if (in_place) {
                        auto buffer = writer.buffer();
                        n = std::min(n, buffer.size());
                        std::memcpy(buffer.data(), content.data() + offset, n);
                        ASSERT_TRUE(writer.commit(n));
                    } else {
                        // A fresh buffer per chunk, overwritten once written: the writer must be
                        // done with it.
                        std::string chunk = content.substr(offset, n);
                        ASSERT_TRUE(writer.write(std::as_bytes(std::span(chunk.data(), chunk.size()))));
                        chunk.assign(chunk.size(), '\0');
                    }
                    offset += n;
                }
                EXPECT_EQ(writer.bytes_written(), content.size());
                auto digests = writer.finish();
                ASSERT_TRUE(digests);
                EXPECT_EQ(digests->sha256, one_shot(EVP_sha256(), content));
                EXPECT_EQ(digests->sha1, with_sha1 ? one_shot(EVP_sha1(), content) : "");
            }
            EXPECT_EQ(test::read_file(temp->path()), content);
        }
    }
}

TEST(VerifiedCopyTest, StagesExactContentsFromTheFilesPosition) {
    test::TempDir dir;
    fs::path source_path = dir / "source.bin";
    test::write_file(source_path, "HEADERabc");
    fs::create_directory(dir / "stage");

    auto staged = copy_verified_to_temp(opened_at(source_path, 6), dir / "stage", 3, kAbc256, kAbc1);
    ASSERT_TRUE(staged) << staged.error().one_line();
    EXPECT_EQ(staged->path().parent_path(), dir / "stage");
    EXPECT_TRUE(platform::is_temp_file_name(staged->path().filename().string())) << staged->path();
    EXPECT_EQ(test::read_file(staged->path()), "abc");
}

TEST(VerifiedCopyTest, MissingFolderFailsWithTheIoErrorAndCreatesNothing) {
    test::TempDir dir;
    Pipe pipe("abc");
    auto staged = copy_verified_to_temp(pipe.source(), dir / "missing", 3, kAbc256);
    ASSERT_FALSE(staged);
    EXPECT_TRUE(staged.error().is_not_found()) << staged.error().one_line();
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(VerifiedCopyTest, StagedFileIsDeletedUnlessPersisted) {
    test::TempDir dir;
    fs::path target = dir / "target.jar";
    test::write_file(target, "old contents");

    fs::path dropped_path;
    {
        Pipe pipe("abc");
        auto staged = copy_verified_to_temp(pipe.source(), dir.path(), 3, kAbc256);
        ASSERT_TRUE(staged);
        dropped_path = staged->path();
        EXPECT_TRUE(fs::exists(dropped_path));
    }
    EXPECT_FALSE(fs::exists(dropped_path));

    {
        Pipe pipe("abc");
        auto staged = copy_verified_to_temp(pipe.source(), dir.path(), 3, kAbc256);
        ASSERT_TRUE(staged);
        // A non-empty folder in the way: the rename fails and the file stays ours.
        fs::create_directories(dir / "busy" / "inside");
        ASSERT_FALSE(staged->persist(dir / "busy"));
        EXPECT_TRUE(fs::exists(staged->path()));
        ASSERT_TRUE(staged->persist(target));
    }
    EXPECT_EQ(test::read_file(target), "abc");
    EXPECT_TRUE(test::leftover_temp_files(dir.path()).empty());
}

TEST(VerifiedCopyTest, CopiesAnHttpBody) {
    test::HttpsServer server;
    test::ScopedConfig config;
    test::TempDir dir;
    server.serve("/million", std::string(1'000'000, 'a'));
    server.cut("/cut", 1'000'000, 300'000);
    server.reset("/reset", std::string(1'000'000, 'a'), 1, 300'000);
    auto agent = make_http_agent();
    auto url = [&](const char* path) { return *check_https_url(server.url(path)); };

    auto body = http_get(agent, url("/million"));
    ASSERT_TRUE(body);
    auto staged = copy_verified_to_temp(std::move(*body), dir.path(), 1'000'000, kMillion256, kMillion1);
    ASSERT_TRUE(staged) << staged.error().one_line();
    EXPECT_EQ(test::read_file(staged->path()), std::string(1'000'000, 'a'));

    // A reply longer than the expected size fails on its size.
    auto longer = http_get(agent, url("/million"));
    ASSERT_TRUE(longer);
    auto too_long = copy_verified_to_temp(std::move(*longer), dir.path(), 999'999, kMillion256);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().one_line(), "El archivo no tiene el tamaño esperado");

    // A body that breaks off, closed or reset, is a read error.
    for (const char* path : {"/cut", "/reset"}) {
        auto cut = http_get(agent, url(path));
        ASSERT_TRUE(cut) << path;
        auto broken = copy_verified_to_temp(std::move(*cut), dir.path(), 1'000'000, kMillion256);
        ASSERT_FALSE(broken) << path;
        EXPECT_NE(broken.error().one_line(), "El archivo no tiene el tamaño esperado") << path << ": a read error, not a size";
    }
    staged = fail("done");
    EXPECT_TRUE(test::leftover_temp_files(dir.path()).empty());

    // The agent is fine after a consumed or broken body.
    auto again = http_get(agent, url("/million"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(copy_verified_to_temp(std::move(*again), dir.path(), 1'000'000, kMillion256));
}

}  // namespace
}  // namespace wyvern::files
