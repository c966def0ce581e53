#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/http.hpp"
#include "platform/error.hpp"
#include "platform/real_folder.hpp"

namespace wyvern::pack {

// One pack file to install: where it goes (its folder relative to the game folder, and its name
// there) and what it must be.
struct QueuedFile {
    std::string folder;  // "/"-separated
    std::string name;
    std::string_view url;
    std::uint64_t size = 0;
    std::string_view sha256;
    std::optional<std::string_view> sha1;
};

// The files of one install, queued in the order they are installed. Each file's work runs ahead
// of its turn on a few threads and connections: checking the target and the cache entry from the
// moment it is queued, the download into the cache as transfers come free, the verified copy
// into a temporary file beside the target a bounded number of files ahead.
// install_file_via_cache() then waits for it and renames the copy over the target. So targets change in queue order only: when a file fails, the files before
// it are in place and none after it, as when the files are installed one by one, and its error
// is the same. The queue's threads end with it. The strings of the queued files must outlive it.
class InstallQueue {
public:
    // For at most `files` files.
    InstallQueue(files::HttpAgent& agent, platform::RealFolder cache, std::optional<files::Authorization> auth,
                 bool repair, std::size_t files);
    ~InstallQueue();
    InstallQueue(const InstallQueue&) = delete;
    InstallQueue& operator=(const InstallQueue&) = delete;

    // Queues the next file; returns its ticket (0, 1, 2, … in queue order). `folder_now` is its
    // folder when that already exists. Without `ahead`, nothing is done for it before its turn:
    // for a file whose work depends on what earlier files leave behind.
    std::size_t queue(QueuedFile file, std::optional<platform::RealFolder> folder_now, bool ahead);

    // In ticket order: puts the file in `folder` (its folder, which now exists) through the
    // download cache: a target already right is left alone, a right cache entry is copied,
    // anything else is downloaded into the cache first. Whatever lands at the target has been
    // verified; a link at the target is replaced, never written through. With the repair flag,
    // neither target nor cache entry is trusted: the file is always downloaded anew.
    Result<> install_file_via_cache(std::size_t ticket, const platform::RealFolder& folder);
    // In ticket order: the file is not to be installed after all; what was done ahead is dropped.
    void skip(std::size_t ticket);

    // Runs `job` on the queue's threads, before the work of any file and beside the install;
    // the queue ends only once it has run.
    void aside(std::function<void()> job);

    // The file of a ticket as queued; none for a ticket not (yet) given.
    [[nodiscard]] const QueuedFile* queued(std::size_t ticket) const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace wyvern::pack
