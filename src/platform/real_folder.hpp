#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/error.hpp"
#include "platform/platform.hpp"
#include "platform/text.hpp"

namespace wyvern::platform {

enum class Missing { create, fail };

// Which leftover temporary files a sweep takes. Where other programs' files may lie, only names
// no one else uses; in folders wholly ours also the older ".tmp" + 6 form of earlier versions,
// which a widely used temporary-file library shares.
enum class TempNaming { ours, ours_and_older };

// Which file an entry is: the same pair, the same file, whatever its names.
struct FileIdentity {
    std::uint64_t device = 0;  // on Windows the volume's serial number
    std::uint64_t index = 0;   // the inode, or the file index
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// An entry's metadata, as much of it as the checks before touching an entry need.
struct EntryStatus {
    // A link is a symbolic link, or on Windows any reparse point that stands for another
    // name (a junction, a mount point); anything else that is neither a file nor a folder
    // (a device, a pipe) is other.
    enum class Kind { file, folder, link, other };
    Kind kind = Kind::other;
    std::uint64_t size = 0;
    std::chrono::system_clock::time_point modified;
    FileIdentity id;

    [[nodiscard]] bool is_file() const { return kind == Kind::file; }
    [[nodiscard]] bool is_folder() const { return kind == Kind::folder; }
};

// A folder held open by its descriptor (on Windows a handle that does not share deletion, so
// the folder cannot be renamed or removed while it is held). A base folder is reached the way
// the system reaches any path (links on the way to it are the user's business); every folder
// below it is opened without following a link, one component at a time. Whatever is then done
// inside goes through the descriptor, so a folder swapped for a link after it was opened changes
// nothing. Copies share the descriptor. Entry names are single components in UTF-8.
class RealFolder {
public:
    // `base` itself, created with its missing parents when `missing` says so.
    static Result<RealFolder> open(const std::filesystem::path& base, Missing missing = Missing::create);

    // The folder `below` (relative, plain components) under this one. A missing component is
    // created (or, with Missing::fail, the not-found error). A link, a file or anything else
    // that is not a real folder in the way fails with "La ruta no es una carpeta real: " and
    // that component's path.
    [[nodiscard]] Result<RealFolder> open_below(const std::filesystem::path& below,
                                                Missing missing = Missing::create) const;

    // The path this folder was opened by; for messages and for the names of what it holds.
    [[nodiscard]] const std::filesystem::path& path() const { return held_->path; }
    // The path of the entry `name`.
    [[nodiscard]] std::filesystem::path path_of(std::string_view name) const;
    [[nodiscard]] NativeHandle fd() const { return held_->handle.fd(); }

    // An entry's own metadata (a link is not followed); none when it is missing.
    [[nodiscard]] Result<std::optional<EntryStatus>> entry_status(std::string_view name) const;
    // Metadata of what an entry names, a final link followed; none when nothing is there.
    [[nodiscard]] Result<std::optional<EntryStatus>> target_status(std::string_view name) const;
    // Opens an entry for reading; a link there is refused, never followed.
    [[nodiscard]] Result<FileHandle> open_read(std::string_view name) const;
    // Deletes an entry that is not a folder; a link goes as a link.
    [[nodiscard]] std::error_code remove_file(std::string_view name) const;
    // Deletes a real folder entry with everything in it; links inside go as links and are never
    // entered. False when the entry is missing or not a real folder (nothing is removed then).
    [[nodiscard]] Result<bool> remove_tree(std::string_view name) const;
    // The names of the entries ("." and ".." left out).
    [[nodiscard]] Result<std::vector<std::string>> list() const;

    // Deletes the temporary files of `naming` that are plain files last written before `since`
    // and not open in this process: what runs that were killed half way left behind. Failures
    // are ignored.
    void remove_stale_temp_files(std::chrono::system_clock::time_point since, TempNaming naming) const;

private:
    // Deletes the entry `name` when it is not a folder and `wanted` says so of what is there
    // (a link not followed). Failures are ignored.
    void remove_file_if(std::string_view name, const std::function<bool(const EntryStatus&)>& wanted) const;

    // The descriptor and the path together, so a copy costs one shared count. On Windows the
    // folder it was opened from is held too, so no folder on the way can be renamed meanwhile
    // (on POSIX nothing depends on the way once a descriptor is open).
    struct Held {
        FileHandle handle;
        std::filesystem::path path;
        std::shared_ptr<const Held> above;
    };
    RealFolder(FileHandle handle, std::filesystem::path path, std::shared_ptr<const Held> above = nullptr)
        : held_(std::make_shared<const Held>(Held{std::move(handle), std::move(path), std::move(above)})) {}

    std::shared_ptr<const Held> held_;
};

// The error for a component of a chain that is not a real folder.
Error not_a_real_folder(const std::filesystem::path& path);

// The identity of an open file; none when the system does not tell it.
std::optional<FileIdentity> identity_of(NativeHandle file);

// Opens a file for reading as the system reaches any path (links followed).
Result<FileHandle> open_for_reading(const std::filesystem::path& path);
// Reads what comes next of an open file, at most `out.size()` bytes; 0 at its end. An
// interrupted read is retried.
Result<std::size_t> read_some(const FileHandle& file, std::span<std::byte> out);

}  // namespace wyvern::platform
