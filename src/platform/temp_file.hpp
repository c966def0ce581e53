#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/error.hpp"

namespace wyvern::platform {

// A new file named ".tmp" + 6 random [A-Za-z0-9] in a given folder, created exclusively,
// deleted when dropped unless persisted over a target by one rename.
class TempFile {
public:
    static Result<TempFile> create_in(const std::filesystem::path& folder);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] int fd() const { return fd_; }

    // Writes every byte; an interrupted write is retried, a write of zero bytes fails.
    Result<> write_all(std::span<const std::byte> bytes);
    Result<> write_all(std::string_view text);
    // Data and metadata to the storage device.
    Result<> sync();
    // Renames over `target`, replacing it. On failure the file stays owned (and is deleted
    // when dropped).
    Result<> persist(const std::filesystem::path& target);

private:
    TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    void discard() noexcept;

    std::filesystem::path path_;
    int fd_ = -1;
    bool persisted_ = false;
};

// The atomic write every file of the system goes through: a temporary file in the target's
// folder, all bytes, flushed, renamed over the target. The folder must exist.
Result<> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

bool is_temp_file_name(std::string_view name);

// Six characters drawn at random from A-Z, a-z, 0-9: the random part of a temporary name.
std::string random_name_part();

}  // namespace wyvern::platform
