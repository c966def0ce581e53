#include "files/verified_copy.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/text.hpp"

namespace wyvern::files {
namespace {

// Large enough that system calls and hash set-up vanish next to the hashing itself.
constexpr std::size_t kBufferSize = 256 * 1024;

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

MdCtx new_hasher(const EVP_MD* md) {
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) throw std::bad_alloc();
    return ctx;
}

std::string finish_hex(EVP_MD_CTX* ctx) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    return platform::to_hex(digest, length);
}

Result<std::size_t> read_some(platform::FileHandle& file, std::span<std::byte> out) {
    while (true) {
        ssize_t n = ::read(file.fd(), out.data(), out.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail_errno(errno);
    }
}

Result<std::size_t> read_some(HttpResponse& response, std::span<std::byte> out) { return response.read(out); }

void release(platform::FileHandle& file) { file.close(); }
void release(HttpResponse& response) { response.release(); }

}  // namespace

struct HashingWriter::Hashers {
    MdCtx sha256 = new_hasher(EVP_sha256());
    MdCtx sha1 = new_hasher(EVP_sha1());
};

HashingWriter::HashingWriter(platform::TempFile& file) : file_(file), hashers_(std::make_unique<Hashers>()) {}
HashingWriter::~HashingWriter() = default;

Result<> HashingWriter::write(std::span<const std::byte> chunk) {
    while (!chunk.empty()) {
        ssize_t n = ::write(file_.fd(), chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno(errno);
        }
        if (n == 0) return fail("failed to write whole buffer");
        auto accepted = static_cast<std::size_t>(n);
        EVP_DigestUpdate(hashers_->sha256.get(), chunk.data(), accepted);
        EVP_DigestUpdate(hashers_->sha1.get(), chunk.data(), accepted);
        written_ += accepted;
        chunk = chunk.subspan(accepted);
    }
    return {};
}

Digests HashingWriter::finish() {
    return Digests{finish_hex(hashers_->sha256.get()), finish_hex(hashers_->sha1.get())};
}

Result<VerifiedStagedFile> copy_verified_to_temp(ByteSource source, const std::filesystem::path& folder,
                                                 std::uint64_t size, std::string_view sha256,
                                                 std::optional<std::string_view> sha1) {
    auto temp = platform::TempFile::create_in(folder);
    if (!temp) return fail(std::move(temp.error()));  // the source is released on the way out

    // One byte past the expected size is enough to tell "too long" without reading on.
    std::uint64_t left = size == std::numeric_limits<std::uint64_t>::max() ? size : size + 1;
    auto buffer = std::make_unique_for_overwrite<std::byte[]>(kBufferSize);
    HashingWriter writer(*temp);
    Result<> copied = std::visit(
        [&](auto& from) -> Result<> {
            while (left > 0) {
                std::span<std::byte> window(buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, left)));
                auto n = read_some(from, window);
                if (!n) return fail(std::move(n.error()));
                if (*n == 0) break;
                if (auto w = writer.write(window.first(*n)); !w) return w;
                left -= *n;
            }
            return {};
        },
        source);
    std::visit([](auto& from) { release(from); }, source);
    if (!copied) return fail(std::move(copied.error()));

    if (writer.bytes_written() != size) return fail("El archivo no tiene el tamaño esperado");
    Digests digests = writer.finish();
    if (digests.sha256 != sha256) return fail("El SHA-256 no coincide");
    if (sha1 && digests.sha1 != *sha1) return fail("El SHA-1 no coincide");
    if (auto r = temp->sync(); !r) return fail(std::move(r.error()));
    return VerifiedStagedFile(std::move(*temp));
}

}  // namespace wyvern::files
