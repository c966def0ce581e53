#include "pack/cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <openssl/evp.h>

#include "files/url.hpp"
#include "files/verified_copy.hpp"
#include "platform/text.hpp"

namespace wyvern::pack {
namespace fs = std::filesystem;

namespace {

// SHA-256 of an open file, streamed through a fixed buffer.
Result<std::string> sha256_of(int fd) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return fail("SHA-256 no disponible");
    static constexpr std::size_t kBuffer = 256 * 1024;
    auto buffer = std::make_unique<unsigned char[]>(kBuffer);
    for (;;) {
        ssize_t n = ::read(fd, buffer.get(), kBuffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail_errno(errno);
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<std::size_t>(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return platform::to_hex(digest, length);
}

Result<platform::FileHandle> open_read(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail_errno(errno);
    return platform::FileHandle(fd);
}

Result<> download_to_cache(files::HttpAgent& agent, const fs::path& cache_dir, const fs::path& entry,
                           std::string_view url, std::uint64_t size, std::string_view sha256,
                           std::optional<std::string_view> sha1, const std::optional<files::Authorization>& auth) {
    auto parsed = files::check_https_url(url);
    if (!parsed) return fail(parsed.error());
    auto response = files::http_get(agent, *parsed, auth);
    if (!response) return fail(response.error());
    auto staged = files::copy_verified_to_temp(std::move(*response), cache_dir, size, sha256, sha1);
    if (!staged) return fail(staged.error());
    return staged->persist(entry);
}

}  // namespace

Result<bool> file_matches(const fs::path& path, std::uint64_t size, std::string_view sha256) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return false;
        return fail_errno(errno);
    }
    // Folders, links and other non-files never match, and nothing is read from them.
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != size) return false;
    auto file = open_read(path);
    if (!file) return fail(file.error());
    auto digest = sha256_of(file->fd());
    if (!digest) return fail(digest.error());
    return *digest == sha256;
}

Result<> install_file_via_cache(files::HttpAgent& agent, const fs::path& cache_dir, const fs::path& target,
                                std::string_view url, std::uint64_t size, std::string_view sha256,
                                std::optional<std::string_view> sha1, const std::optional<files::Authorization>& auth,
                                bool repair) {
    const auto entry = cache_dir / std::string(sha256);
    bool cached = false;
    if (!repair) {
        auto in_place = file_matches(target, size, sha256);
        if (!in_place) return fail(in_place.error());
        if (*in_place) return {};
        auto in_cache = file_matches(entry, size, sha256);
        if (!in_cache) return fail(in_cache.error());
        cached = *in_cache;
    }
    if (!cached) {
        if (auto r = download_to_cache(agent, cache_dir, entry, url, size, sha256, sha1, auth); !r) return r;
    }

    auto folder = target.parent_path();
    if (folder.empty()) return fail("El archivo destino no tiene carpeta padre");
    auto source = open_read(entry);
    if (!source) return fail(source.error());
    // Checked again on the way out: the cache entry may have changed since it was checked.
    auto staged = files::copy_verified_to_temp(std::move(*source), folder, size, sha256, sha1);
    if (!staged) return fail(staged.error());
    return staged->persist(target);
}

}  // namespace wyvern::pack
