#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/error.hpp"
#include "platform/platform.hpp"

namespace wyvern::platform {

enum class Missing { create, fail };

// A folder held open by its descriptor. A base folder is reached the way the system reaches any
// path (links on the way to it are the user's business); every folder below it is opened
// without following a link, one component at a time. Whatever is then done inside goes through
// the descriptor, so a folder swapped for a link after it was opened changes nothing. Copies
// share the descriptor.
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
    [[nodiscard]] int fd() const { return held_->handle.fd(); }

    // An entry's own metadata (a link is not followed); none when it is missing.
    [[nodiscard]] Result<std::optional<struct stat>> entry_status(std::string_view name) const;
    // Metadata of what an entry names, a final link followed; none when nothing is there.
    [[nodiscard]] Result<std::optional<struct stat>> target_status(std::string_view name) const;
    // Opens an entry for reading; a link there is refused, never followed.
    [[nodiscard]] Result<FileHandle> open_read(std::string_view name) const;
    // Deletes an entry that is not a folder; a link goes as a link.
    [[nodiscard]] std::error_code remove_file(std::string_view name) const;
    // Deletes a real folder entry with everything in it; links inside go as links and are never
    // entered. False when the entry is missing or not a real folder (nothing is removed then).
    [[nodiscard]] Result<bool> remove_tree(std::string_view name) const;
    // The names of the entries ("." and ".." left out).
    [[nodiscard]] Result<std::vector<std::string>> list() const;

    // Deletes the temporary files of our own naming (".tmp" and six characters) that are plain
    // files last written before `since` and not open in this process: what runs that were
    // killed half way left behind. Failures are ignored.
    void remove_stale_temp_files(std::chrono::system_clock::time_point since) const;

private:
    // The descriptor and the path together, so a copy costs one shared count.
    struct Held {
        FileHandle handle;
        std::filesystem::path path;
    };
    RealFolder(FileHandle handle, std::filesystem::path path)
        : held_(std::make_shared<const Held>(Held{std::move(handle), std::move(path)})) {}

    std::shared_ptr<const Held> held_;
};

// The error for a component of a chain that is not a real folder.
Error not_a_real_folder(const std::filesystem::path& path);

}  // namespace wyvern::platform
