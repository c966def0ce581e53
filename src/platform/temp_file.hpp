#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/platform.hpp"
#include "platform/real_folder.hpp"

namespace wyvern::platform {

// A new file named by new_temp_name() in a given folder, created exclusively,
// deleted when dropped unless persisted over a target by one rename. It keeps its folder open,
// so the rename and the deletion happen in the folder it was made in whatever that folder's
// path names meanwhile.
class TempFile {
public:
    static Result<TempFile> create_in(const std::filesystem::path& folder);
    static Result<TempFile> create_in(const RealFolder& folder);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] NativeHandle fd() const { return fd_; }

    // Writes every byte after what was written before; an interrupted write is retried, a write
    // of zero bytes fails. On Linux the device write of what piles up starts as it goes, so a
    // large file's sync() finds little left to do.
    Result<> write_all(std::span<const std::byte> bytes);
    Result<> write_all(std::string_view text);
    // The bytes write_all() has written so far, a failed call's included.
    [[nodiscard]] std::uint64_t written() const { return written_; }
    // Data and metadata to the storage device.
    Result<> sync();
    // Renames over `target`, replacing it. On failure the file stays owned (and is deleted
    // when dropped). (On Windows the file is closed once renamed: it is no longer ours.)
    Result<> persist(const std::filesystem::path& target);
    // Renames over the entry `name` of the folder the file was made in; a link there is
    // replaced, never followed. On failure as above.
    Result<> persist_as(std::string_view name);

private:
    TempFile(RealFolder folder, std::string name, NativeHandle fd);
    Result<> renamed(const RealFolder& target_folder, std::string_view target, std::filesystem::path new_path);
    void discard() noexcept;
    // No longer ours to delete: persisted, or deleted.
    void forget() noexcept;

    std::optional<RealFolder> folder_;
    std::string name_;
    std::filesystem::path path_;
    NativeHandle fd_ = kNoHandle;
    bool persisted_ = true;
    std::uint64_t written_ = 0;
    std::uint64_t handed_to_device_ = 0;
    FileIdentity id_;
};

// The atomic write every file of the system goes through: a temporary file in the target's
// folder, all bytes, flushed, renamed over the target. The folder must exist. What killed writes
// of ours left in that folder goes first, so it cannot pile up.
Result<> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);
// The same into the entry `name` of an open folder.
Result<> write_file_atomic(const RealFolder& folder, std::string_view name, std::string_view bytes);
// Its first half: the bytes in a new temporary file of the folder, flushed, to be persisted
// over the target later (or dropped).
Result<TempFile> write_temp_file(const RealFolder& folder, std::string_view bytes);

// A name for a new file of ours that is not final yet (a temporary file, an executable moved
// aside): ".wyvern-" + 6 random [A-Za-z0-9] + ".tmp", a form no other program writes.
std::string new_temp_name();
// Whether `name` has that form.
bool is_temp_file_name(std::string_view name);
// Whether `name` has the form earlier versions used, ".tmp" + 6 [A-Za-z0-9].
bool is_older_temp_file_name(std::string_view name);

// Deletes the temporary files of `naming` in `folder` that killed runs left behind: plain
// files last written before the second of `since`, not open in this process. Failures are
// ignored.
void remove_stale_temp_files(const std::filesystem::path& folder, std::chrono::system_clock::time_point since,
                             TempNaming naming);

// Whether a temporary file of this process, not yet persisted or dropped, is that file.
bool is_open_temp_file(const FileIdentity& id);

// Six characters drawn at random from A-Z, a-z, 0-9: the random part of a temporary name.
std::string random_name_part();

}  // namespace wyvern::platform
