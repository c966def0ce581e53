#include "pack/cache.hpp"

#include <algorithm>
#include <memory>

#include <openssl/evp.h>

#include "platform/text.hpp"

namespace wyvern::pack {
namespace fs = std::filesystem;

namespace {

// SHA-256 of an open file of about `size` bytes, streamed through a buffer no larger than the
// file needs (a small file costs no large, cleared buffer).
Result<std::string> sha256_of(const platform::FileHandle& file, std::uint64_t size) {
    // Fetched once: an implicit fetch at every start takes a lock that the workers would share.
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!md || !ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return fail("SHA-256 no disponible");
    static constexpr std::uint64_t kMaxBuffer = 256 * 1024;
    const auto capacity = static_cast<std::size_t>(std::clamp<std::uint64_t>(size + 1, 4096, kMaxBuffer));
    auto buffer = std::make_unique_for_overwrite<std::byte[]>(capacity);
    for (;;) {
        auto n = platform::read_some(file, {buffer.get(), capacity});
        if (!n) return fail(n.error());
        if (*n == 0) break;
        EVP_DigestUpdate(ctx.get(), buffer.get(), *n);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return platform::to_hex(digest, length);
}

}  // namespace

Result<bool> file_matches(const platform::RealFolder& folder, std::string_view name, std::uint64_t size,
                          std::string_view sha256) {
    auto st = folder.entry_status(name);
    if (!st) return fail(st.error());
    // Missing entries, folders, links and other non-files never match, and nothing is read from them.
    if (!*st || !(*st)->is_file() || (*st)->size != size) return false;
    auto file = folder.open_read(name);
    if (!file) return fail(file.error());
    auto digest = sha256_of(*file, size);
    if (!digest) return fail(digest.error());
    return *digest == sha256;
}

Result<bool> file_matches(const fs::path& path, std::uint64_t size, std::string_view sha256) {
    auto folder = platform::RealFolder::open(path.parent_path().empty() ? fs::path(".") : path.parent_path(),
                                             platform::Missing::fail);
    if (!folder) {
        if (folder.error().is_not_found()) return false;
        return fail(folder.error());
    }
    return file_matches(*folder, platform::utf8_of(path.filename()), size, sha256);
}

}  // namespace wyvern::pack
