#include "files/verified_copy.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/text.hpp"

namespace wyvern::files {
namespace {

// Large enough that system calls and hash set-up vanish next to the hashing itself.
constexpr std::size_t kBufferSize = 256 * 1024;
// Written data is handed to the device in steps of this size while the copy goes on, so the
// final flush does not wait for all of it at once.
constexpr std::uint64_t kWritebackStep = 8 << 20;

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

// Starts (does not wait for) the device write of [from, to).
void start_writeback(const platform::TempFile& file, std::uint64_t from, std::uint64_t to) {
#ifdef __linux__
    ::sync_file_range(file.fd(), static_cast<off64_t>(from), static_cast<off64_t>(to - from), SYNC_FILE_RANGE_WRITE);
#else
    (void)file, (void)from, (void)to;
#endif
}

Result<std::size_t> read_some(HttpResponse& response, std::span<std::byte> out) { return response.read(out); }

void release(platform::FileHandle& file) { file.close(); }
void release(HttpResponse& response) { response.release(); }

}  // namespace

// The SHA-1 of a large chunk runs on a helper thread beside the SHA-256 of the same bytes, so
// the second digest costs next to no time. Small chunks are hashed inline: the hand-over would
// cost more than it saves. update() returns only when both hashers have taken the chunk, so the
// caller may reuse its buffer and the SHA-1 sees the chunks in order.
class HashingWriter::Hashers {
public:
    MdCtx sha256 = new_hasher(EVP_sha256());
    MdCtx sha1 = new_hasher(EVP_sha1());

    ~Hashers() {
        if (!helper_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        helper_.join();
    }

    // False when a hasher refused the bytes: the digests are then worthless.
    [[nodiscard]] bool update(std::span<const std::byte> bytes) {
        if (bytes.size() < kParallelChunk || !helper_ready()) {
            bool ok = EVP_DigestUpdate(sha256.get(), bytes.data(), bytes.size()) == 1;
            return EVP_DigestUpdate(sha1.get(), bytes.data(), bytes.size()) == 1 && ok;
        }
        {
            std::lock_guard lock(mutex_);
            job_ = bytes;
        }
        wake_.notify_all();
        bool ok = EVP_DigestUpdate(sha256.get(), bytes.data(), bytes.size()) == 1;
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return job_.empty(); });
        return job_ok_ && ok;
    }

private:
    static constexpr std::size_t kParallelChunk = 64 * 1024;

    // Starts the helper on first use; without one (no thread to be had) hashing stays inline.
    bool helper_ready() {
        if (helper_.joinable()) return true;
        if (no_helper_) return false;
        try {
            helper_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            no_helper_ = true;
            return false;
        }
        return true;
    }

    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return stop_ || !job_.empty(); });
            if (job_.empty()) return;
            auto bytes = job_;
            lock.unlock();
            bool ok = EVP_DigestUpdate(sha1.get(), bytes.data(), bytes.size()) == 1;
            lock.lock();
            job_ok_ = ok;
            job_ = {};
            wake_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::span<const std::byte> job_;
    bool job_ok_ = true;
    bool stop_ = false;
    bool no_helper_ = false;
    std::thread helper_;
};

HashingWriter::HashingWriter(platform::TempFile& file) : file_(file), hashers_(std::make_unique<Hashers>()) {}
HashingWriter::~HashingWriter() = default;

Result<> HashingWriter::write(std::span<const std::byte> chunk) {
    while (!chunk.empty()) {
        platform::platform().before_disk_change();
        ssize_t n = ::write(file_.fd(), chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno(errno);
        }
        if (n == 0) return fail("failed to write whole buffer");
        auto accepted = static_cast<std::size_t>(n);
        if (!hashers_->update(chunk.first(accepted))) return fail("hashing failed");
        written_ += accepted;
        chunk = chunk.subspan(accepted);
    }
    return {};
}

Digests HashingWriter::finish() {
    return Digests{finish_hex(hashers_->sha256.get()), finish_hex(hashers_->sha1.get())};
}

namespace {

Result<VerifiedStagedFile> copy_verified(ByteSource source, Result<platform::TempFile> temp, std::uint64_t size,
                                         std::string_view sha256, std::optional<std::string_view> sha1) {
    if (!temp) return fail(std::move(temp.error()));  // the source is released on the way out

    // One byte past the expected size is enough to tell "too long" without reading on.
    std::uint64_t left = size == std::numeric_limits<std::uint64_t>::max() ? size : size + 1;
    auto buffer = std::make_unique_for_overwrite<std::byte[]>(kBufferSize);
    HashingWriter writer(*temp);
    std::uint64_t handed_to_device = 0;
    Result<> copied = std::visit(
        [&](auto& from) -> Result<> {
            while (left > 0) {
                std::span<std::byte> window(buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, left)));
                // Fill the buffer first: an HTTP body comes in small pieces.
                std::size_t filled = 0;
                bool ended = false;
                while (filled < window.size()) {
                    auto n = read_some(from, window.subspan(filled));
                    if (!n) return fail(std::move(n.error()));
                    if (*n == 0) {
                        ended = true;
                        break;
                    }
                    filled += *n;
                }
                if (auto w = writer.write(window.first(filled)); !w) return w;
                left -= filled;
                if (ended) break;
                if (writer.bytes_written() - handed_to_device >= kWritebackStep) {
                    start_writeback(*temp, handed_to_device, writer.bytes_written());
                    handed_to_device = writer.bytes_written();
                }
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

}  // namespace

Result<VerifiedStagedFile> copy_verified_to_temp(ByteSource source, const std::filesystem::path& folder,
                                                 std::uint64_t size, std::string_view sha256,
                                                 std::optional<std::string_view> sha1) {
    return copy_verified(std::move(source), platform::TempFile::create_in(folder), size, sha256, sha1);
}

Result<VerifiedStagedFile> copy_verified_to_temp(ByteSource source, const platform::RealFolder& folder,
                                                 std::uint64_t size, std::string_view sha256,
                                                 std::optional<std::string_view> sha1) {
    return copy_verified(std::move(source), platform::TempFile::create_in(folder), size, sha256, sha1);
}

}  // namespace wyvern::files
