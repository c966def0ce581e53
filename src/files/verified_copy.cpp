#include "files/verified_copy.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/text.hpp"

namespace wyvern::files {
namespace {

// Large enough that system calls and hash set-up vanish next to the hashing itself.
constexpr std::size_t kBufferSize = 256 * 1024;
// Below this size two helper threads cost more than they save.
constexpr std::uint64_t kHelpersFrom = 2 * kBufferSize;

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

// The digest, fetched once: an implicit fetch at every start takes a lock that concurrent
// copies would share.
const EVP_MD* digest_named(const char* name) {
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return std::string_view(name) == "SHA256" ? sha256 : sha1;
}

MdCtx new_hasher(const char* name) {
    MdCtx ctx(EVP_MD_CTX_new());
    const EVP_MD* md = digest_named(name);
    if (!md || !ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) throw std::bad_alloc();
    return ctx;
}

std::string finish_hex(EVP_MD_CTX* ctx) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    return platform::to_hex(digest, length);
}

bool update(EVP_MD_CTX* ctx, std::span<const std::byte> bytes) {
    return EVP_DigestUpdate(ctx, bytes.data(), bytes.size()) == 1;
}

Result<std::size_t> read_some(platform::FileHandle& file, std::span<std::byte> out) {
    return platform::read_some(file, out);
}

Result<std::size_t> read_some(HttpResponse& response, std::span<std::byte> out) { return response.read(out); }

void release(platform::FileHandle& file) { file.close(); }
void release(HttpResponse& response) { response.release(); }

Hashing hashing_for(std::uint64_t size, Hashing wanted) { return size < kHelpersFrom ? Hashing::on_writer : wanted; }

}  // namespace

// The digests of the committed chunks: SHA-256, and SHA-1 when it is wanted. On the writer,
// each chunk is hashed when committed. Beside the writer, the chunks live in a ring of buffers;
// a helper a digest hashes them in commit order, and a buffer is handed out again once every
// helper is done with it, so the writer runs at most a ring ahead.
class HashingWriter::Hashers {
public:
    Hashers(Hashing hashing, bool with_sha1) {
        digests_.push_back(new_hasher("SHA256"));
        if (with_sha1) digests_.push_back(new_hasher("SHA1"));
        done_.assign(digests_.size(), 0);
        if (hashing == Hashing::on_writer) return;
        try {
            for (std::size_t i = 0; i < digests_.size(); ++i) helpers_.emplace_back([this, i] { run(i); });
        } catch (const std::system_error&) {
            stop();  // not every thread to be had: hash on the writer
            helpers_.clear();
        }
    }
    ~Hashers() { stop(); }

    [[nodiscard]] bool beside() const { return !helpers_.empty(); }

    // On the writer: hashes `bytes` now. False when a hasher refused them.
    bool hash_now(std::span<const std::byte> bytes) {
        bool ok = true;
        for (auto& digest : digests_) ok = update(digest.get(), bytes) && ok;
        return ok;
    }

    std::span<std::byte> next_buffer() {
        const std::size_t slots = beside() ? kSlots : 1;
        if (!memory_) memory_ = std::make_unique_for_overwrite<std::byte[]>(slots * kBufferSize);
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return handed_ - slowest() < slots; });
        return {memory_.get() + (handed_ % slots) * kBufferSize, kBufferSize};
    }

    // The buffer of next_buffer() holds `size` written bytes.
    bool hand_over(std::size_t size) {
        if (!beside()) return hash_now({memory_.get(), size});
        {
            std::lock_guard lock(mutex_);
            sizes_[handed_ % kSlots] = size;
            ++handed_;
        }
        wake_.notify_all();
        return true;
    }

    // Waits until every chunk handed over is hashed, then ends the digests (SHA-1 empty when
    // not wanted); none when a hasher refused a chunk.
    std::optional<Digests> finish() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return slowest() == handed_; });
        if (!ok_) return std::nullopt;
        Digests out{finish_hex(digests_[0].get()), ""};
        if (digests_.size() > 1) out.sha1 = finish_hex(digests_[1].get());
        return out;
    }

private:
    static constexpr std::size_t kSlots = 4;

    [[nodiscard]] std::uint64_t slowest() const { return *std::min_element(done_.begin(), done_.end()); }

    void run(std::size_t which) {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return stopping_ || done_[which] < handed_; });
            if (done_[which] == handed_) return;
            const std::size_t slot = done_[which] % kSlots;
            std::span<const std::byte> bytes(memory_.get() + slot * kBufferSize, sizes_[slot]);
            lock.unlock();
            bool ok = update(digests_[which].get(), bytes);
            lock.lock();
            ok_ = ok_ && ok;
            ++done_[which];
            wake_.notify_all();
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& helper : helpers_)
            if (helper.joinable()) helper.join();
    }

    std::vector<MdCtx> digests_;
    std::unique_ptr<std::byte[]> memory_;
    std::size_t sizes_[kSlots] = {};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t handed_ = 0;
    std::vector<std::uint64_t> done_;
    bool ok_ = true;
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

HashingWriter::HashingWriter(platform::TempFile& file, Hashing hashing, bool with_sha1)
    : file_(file), hashers_(std::make_unique<Hashers>(hashing, with_sha1)) {}
HashingWriter::~HashingWriter() = default;

// Writes every byte to the file, without hashing; counts what the file took.
Result<> HashingWriter::write_out(std::span<const std::byte> bytes) {
    const auto before = file_.written();
    auto r = file_.write_all(bytes);
    written_ += file_.written() - before;
    return r;
}

Result<> HashingWriter::write(std::span<const std::byte> chunk) {
    if (!hashers_->beside()) {
        // Straight from the caller's buffer; what the file took is hashed even when the rest fails.
        const auto before = written_;
        auto r = write_out(chunk);
        if (!hashers_->hash_now(chunk.first(static_cast<std::size_t>(written_ - before)))) return fail("hashing failed");
        return r;
    }
    while (!chunk.empty()) {
        auto into = buffer();
        const std::size_t n = std::min(into.size(), chunk.size());
        std::memcpy(into.data(), chunk.data(), n);
        if (auto r = commit(n); !r) return r;
        chunk = chunk.subspan(n);
    }
    return {};
}

std::span<std::byte> HashingWriter::buffer() { return current_ = hashers_->next_buffer(); }

Result<> HashingWriter::commit(std::size_t filled) {
    const auto before = written_;
    auto written = write_out(current_.first(filled));
    if (!hashers_->hand_over(static_cast<std::size_t>(written_ - before))) return fail("hashing failed");
    return written;
}

Result<Digests> HashingWriter::finish() {
    auto digests = hashers_->finish();
    if (!digests) return fail("hashing failed");
    return *digests;
}

// A copy under way: the temporary file, its writer and what is expected of it.
struct VerifiedWriter::State {
    platform::TempFile temp;
    HashingWriter writer;
    std::uint64_t size;
    std::string sha256;
    std::optional<std::string> sha1;
    // One byte past the expected size is enough to tell "too long" without reading on.
    std::uint64_t left;

    State(platform::TempFile file, std::uint64_t size, std::string_view sha256, std::optional<std::string_view> sha1,
          Hashing hashing)
        : temp(std::move(file)),
          writer(temp, hashing_for(size, hashing), sha1.has_value()),
          size(size),
          sha256(sha256),
          sha1(sha1 ? std::optional<std::string>(*sha1) : std::nullopt),
          left(size == std::numeric_limits<std::uint64_t>::max() ? size : size + 1) {}

    // The checks, in their order, then the flush.
    Result<VerifiedStagedFile> finish() {
        if (writer.bytes_written() != size) return fail("El archivo no tiene el tamaño esperado");
        auto digests = writer.finish();
        if (!digests) return fail(std::move(digests.error()));
        if (digests->sha256 != sha256) return fail("El SHA-256 no coincide");
        if (sha1 && digests->sha1 != *sha1) return fail("El SHA-1 no coincide");
        if (auto r = temp.sync(); !r) return fail(std::move(r.error()));
        return VerifiedStagedFile(std::move(temp));
    }
};

namespace {

Result<VerifiedStagedFile> copy_verified(ByteSource source, Result<platform::TempFile> temp, std::uint64_t size,
                                         std::string_view sha256, std::optional<std::string_view> sha1,
                                         Hashing hashing) {
    if (!temp) return fail(std::move(temp.error()));  // the source is released on the way out
    VerifiedWriter::State copy(std::move(*temp), size, sha256, sha1, hashing);
    Result<> copied = std::visit(
        [&](auto& from) -> Result<> {
            while (copy.left > 0) {
                auto window = copy.writer.buffer();
                window = window.first(static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), copy.left)));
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
                if (auto w = copy.writer.commit(filled); !w) return w;
                copy.left -= filled;
                if (ended) break;
            }
            return {};
        },
        source);
    std::visit([](auto& from) { release(from); }, source);
    if (!copied) return fail(std::move(copied.error()));
    return copy.finish();
}

}  // namespace

Result<VerifiedStagedFile> copy_verified_to_temp(ByteSource source, const std::filesystem::path& folder,
                                                 std::uint64_t size, std::string_view sha256,
                                                 std::optional<std::string_view> sha1) {
    return copy_verified(std::move(source), platform::TempFile::create_in(folder), size, sha256, sha1,
                         Hashing::beside);
}

Result<VerifiedStagedFile> copy_verified_to_temp(ByteSource source, const platform::RealFolder& folder,
                                                 std::uint64_t size, std::string_view sha256,
                                                 std::optional<std::string_view> sha1, Hashing hashing) {
    return copy_verified(std::move(source), platform::TempFile::create_in(folder), size, sha256, sha1, hashing);
}

Result<VerifiedWriter> VerifiedWriter::create(const platform::RealFolder& folder, std::uint64_t size,
                                              std::string sha256, std::optional<std::string> sha1, Hashing hashing) {
    auto temp = platform::TempFile::create_in(folder);
    if (!temp) return fail(std::move(temp.error()));
    return VerifiedWriter(std::make_unique<State>(std::move(*temp), size, sha256, sha1, hashing));
}

VerifiedWriter::VerifiedWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
VerifiedWriter::VerifiedWriter(VerifiedWriter&&) noexcept = default;
VerifiedWriter& VerifiedWriter::operator=(VerifiedWriter&&) noexcept = default;
VerifiedWriter::~VerifiedWriter() = default;

Result<bool> VerifiedWriter::write(std::span<const std::byte> piece) {
    auto& s = *state_;
    piece = piece.first(static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), s.left)));
    if (auto r = s.writer.write(piece); !r) return fail(std::move(r.error()));
    s.left -= piece.size();
    return s.left > 0;
}

Result<VerifiedStagedFile> VerifiedWriter::finish() {
    auto state = std::move(state_);
    return state->finish();
}

}  // namespace wyvern::files
