#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "files/http.hpp"
#include "platform/error.hpp"
#include "platform/platform.hpp"
#include "platform/temp_file.hpp"

namespace wyvern::files {

// Lower-case hexadecimal digests of everything written so far.
struct Digests {
    std::string sha256;  // 64 characters
    std::string sha1;    // 40 characters; empty when it was not asked for
};

// Where a HashingWriter hashes.
enum class Hashing {
    // On the writing thread, after each write: for small files, and for work that is already
    // spread over several threads, one file a thread.
    on_writer,
    // On a helper thread a digest, each chunk while the next one is being written: for one
    // large file, which then costs the time of its slowest digest only.
    beside,
};

// A writer over a temporary file that hashes (SHA-256, and SHA-1 when asked for) exactly the
// bytes the file accepted, in order, so the digests always describe the file's contents.
class HashingWriter {
public:
    explicit HashingWriter(platform::TempFile& file, Hashing hashing = Hashing::beside, bool with_sha1 = true);
    ~HashingWriter();
    HashingWriter(const HashingWriter&) = delete;
    HashingWriter& operator=(const HashingWriter&) = delete;

    // Writes the whole chunk; an interrupted write is retried, one that accepts zero bytes fails.
    // The chunk may be reused as soon as this returns.
    Result<> write(std::span<const std::byte> chunk);
    // The same without write()'s copy: fill buffer() (at most its size), then commit() what was
    // filled. The buffer is the writer's until the next buffer().
    std::span<std::byte> buffer();
    Result<> commit(std::size_t filled);

    [[nodiscard]] std::uint64_t bytes_written() const { return written_; }
    // Waits for the hashing of everything written and ends both hashes; call once. Fails only
    // when a hasher refused bytes.
    Result<Digests> finish();

private:
    Result<> write_out(std::span<const std::byte> bytes);

    class Hashers;
    platform::TempFile& file_;
    std::unique_ptr<Hashers> hashers_;
    std::span<std::byte> current_;
    std::uint64_t written_ = 0;
};

// A temporary file whose size and digests are proven and whose data is on the storage device.
// Dropping it without persisting deletes it.
class VerifiedStagedFile {
public:
    explicit VerifiedStagedFile(platform::TempFile file) : file_(std::move(file)) {}

    [[nodiscard]] const std::filesystem::path& path() const { return file_.path(); }
    // The open file that was verified, for reading; its name may point elsewhere by now.
    [[nodiscard]] platform::NativeHandle handle() const { return file_.fd(); }
    // One rename over `target`, replacing it. On failure the file stays owned (and is still
    // deleted when dropped).
    Result<> persist(const std::filesystem::path& target) { return file_.persist(target); }
    // The same over the entry `name` of the folder it was made in; a link there is replaced.
    Result<> persist_as(std::string_view name) { return file_.persist_as(name); }

private:
    platform::TempFile file_;
};

// What a verified copy reads: an open file from its current position, or the body of an
// http_get response. Either is consumed (closed, released) before the checks.
using ByteSource = std::variant<platform::FileHandle, HttpResponse>;

// Streams at most size + 1 bytes of `source` into a new temporary file in `folder`, then checks,
// in this order: the byte count ("El archivo no tiene el tamaño esperado"), the SHA-256 ("El
// SHA-256 no coincide"), the SHA-1 when one is expected ("El SHA-1 no coincide"); expected
// digests are compared byte for byte with the lower-case digests. Flushes the data to the device
// and hands the file over. I/O errors come back unchanged. On any failure no file is left.
Result<VerifiedStagedFile> copy_verified_to_temp(ByteSource source, const std::filesystem::path& folder,
                                                 std::uint64_t size, std::string_view sha256,
                                                 std::optional<std::string_view> sha1 = std::nullopt);
// The same into an open folder; `hashing` says where the digests are computed (a file too small
// to gain from helpers is always hashed on the writer).
Result<VerifiedStagedFile> copy_verified_to_temp(ByteSource source, const platform::RealFolder& folder,
                                                 std::uint64_t size, std::string_view sha256,
                                                 std::optional<std::string_view> sha1 = std::nullopt,
                                                 Hashing hashing = Hashing::beside);

// The receiving end of a verified copy, for a source that hands its bytes over as they come (a
// download): it takes at most size + 1 bytes into a new temporary file, and finish() makes the
// checks of copy_verified_to_temp, in the same order, with the same errors.
class VerifiedWriter {
public:
    static Result<VerifiedWriter> create(const platform::RealFolder& folder, std::uint64_t size, std::string sha256,
                                         std::optional<std::string> sha1, Hashing hashing);
    VerifiedWriter(VerifiedWriter&&) noexcept;
    VerifiedWriter& operator=(VerifiedWriter&&) noexcept;
    ~VerifiedWriter();

    // Writes what is still wanted of `piece`. False once size + 1 bytes have come: whatever
    // follows, the size is wrong, so the source may stop.
    Result<bool> write(std::span<const std::byte> piece);
    // The checks and the flush; the writer is spent. On failure the file is gone.
    Result<VerifiedStagedFile> finish();

    struct State;

private:
    explicit VerifiedWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace wyvern::files
