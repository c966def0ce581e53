#include "platform/real_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>


namespace wyvern::platform {
namespace fs = std::filesystem;

namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

EntryStatus status_of(const struct stat& st) {
    EntryStatus out;
    if (S_ISREG(st.st_mode))
        out.kind = EntryStatus::Kind::file;
    else if (S_ISDIR(st.st_mode))
        out.kind = EntryStatus::Kind::folder;
    else if (S_ISLNK(st.st_mode))
        out.kind = EntryStatus::Kind::link;
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) +
                   std::chrono::duration_cast<std::chrono::system_clock::duration>(
                       std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    out.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return out;
}

Result<std::optional<EntryStatus>> stat_at(int dir, std::string_view name, int flags) {
    const std::string entry(name);
    struct stat st {};
    if (::fstatat(dir, entry.c_str(), &st, flags) == 0) return status_of(st);
    if (errno == ENOENT) return std::optional<EntryStatus>();
    return fail_errno(errno);
}

// The entries of an open folder, read through a descriptor of its own.
Result<std::vector<std::string>> list_at(int dir) {
    int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail_errno(errno);
    DIR* stream = ::fdopendir(fd);
    if (!stream) {
        int err = errno;
        ::close(fd);
        return fail_errno(err);
    }
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = ::readdir(stream)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    int err = errno;
    ::closedir(stream);
    if (err != 0) return fail_errno(err);
    return names;
}

// Empties and removes the real folder `name` of `dir`; nothing below it is reached through a link.
Result<> remove_tree_at(int dir, const std::string& name) {
    int fd = ::openat(dir, name.c_str(), kOpenFolder);
    if (fd < 0) return fail_errno(errno);
    FileHandle folder(fd);
    auto names = list_at(folder.fd());
    if (!names) return fail(names.error());
    for (const auto& entry : *names) {
        auto st = stat_at(folder.fd(), entry, AT_SYMLINK_NOFOLLOW);
        if (!st) return fail(st.error());
        if (!*st) continue;
        if ((*st)->is_folder()) {
            if (auto r = remove_tree_at(folder.fd(), entry); !r) return r;
            continue;
        }
        platform().before_disk_change();
        if (::unlinkat(folder.fd(), entry.c_str(), 0) != 0 && errno != ENOENT) {
            return fail_errno(errno);
        }
    }
    platform().before_disk_change();
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return fail_errno(errno);
    return {};
}

}  // namespace

Error not_a_real_folder(const fs::path& path) { return Error("La ruta no es una carpeta real: " + path.string()); }

Result<RealFolder> RealFolder::open(const fs::path& base, Missing missing) {
    if (missing == Missing::create) {
        std::error_code ec;
        fs::create_directories(base, ec);
        if (ec) return fail_io(ec);
    }
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail_errno(errno);
    return RealFolder(FileHandle(fd), base);
}

Result<RealFolder> RealFolder::open_below(const fs::path& below, Missing missing) const {
    RealFolder current = *this;
    for (const auto& part : below) {
        const std::string name = part.string();
        if (name.empty() || name == ".") continue;
        // Only plain names lead further down.
        if (name == ".." || part.has_root_path()) return fail_errno(EINVAL);
        const fs::path path = current.path() / name;
        int fd = ::openat(current.fd(), name.c_str(), kOpenFolder);
        if (fd < 0 && errno == ENOENT && missing == Missing::create) {
            platform().before_disk_change();
            // mkdirat never follows a link either: a dangling one in the way stays in the way.
            if (::mkdirat(current.fd(), name.c_str(), 0755) != 0 && errno != EEXIST) return fail_errno(errno);
            fd = ::openat(current.fd(), name.c_str(), kOpenFolder);
        }
        if (fd < 0) {
            // A link gives ELOOP or ENOTDIR (as a file, a device or a pipe does).
            if (errno == ELOOP || errno == ENOTDIR) return fail(not_a_real_folder(path));
            return fail_errno(errno);
        }
        current = RealFolder(FileHandle(fd), path);
    }
    return current;
}

Result<std::optional<EntryStatus>> RealFolder::entry_status(std::string_view name) const {
    return stat_at(fd(), name, AT_SYMLINK_NOFOLLOW);
}

Result<std::optional<EntryStatus>> RealFolder::target_status(std::string_view name) const {
    auto st = stat_at(fd(), name, 0);
    // A link that leads nowhere, or round in a loop, names nothing.
    if (!st && st.error().code() == std::errc::too_many_symbolic_link_levels) return std::optional<EntryStatus>();
    return st;
}

Result<FileHandle> RealFolder::open_read(std::string_view name) const {
    const std::string entry(name);
    int fd = ::openat(this->fd(), entry.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail_errno(errno);
    return FileHandle(fd);
}

std::error_code RealFolder::remove_file(std::string_view name) const {
    const std::string entry(name);
    platform().before_disk_change();
    if (::unlinkat(fd(), entry.c_str(), 0) != 0) return {errno, std::generic_category()};
    return {};
}

Result<bool> RealFolder::remove_tree(std::string_view name) const {
    auto st = entry_status(name);
    if (!st) return fail(st.error());
    if (!*st || !(*st)->is_folder()) return false;
    if (auto r = remove_tree_at(fd(), std::string(name)); !r) return fail(r.error());
    return true;
}

Result<std::vector<std::string>> RealFolder::list() const { return list_at(fd()); }

void RealFolder::remove_file_if(std::string_view name, const std::function<bool(const EntryStatus&)>& wanted) const {
    auto st = entry_status(name);
    if (!st || !*st || (*st)->is_folder() || !wanted(**st)) return;
    (void)remove_file(name);
}

fs::path RealFolder::path_of(std::string_view name) const { return path() / name; }

std::optional<FileIdentity> identity_of(NativeHandle file) {
    struct stat st {};
    if (::fstat(file, &st) != 0) return std::nullopt;
    return status_of(st).id;
}

Result<FileHandle> open_for_reading(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail_errno(errno);
    return FileHandle(fd);
}

Result<std::size_t> read_some(const FileHandle& file, std::span<std::byte> out) {
    for (;;) {
        ssize_t n = ::read(file.fd(), out.data(), out.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail_errno(errno);
    }
}

}  // namespace wyvern::platform
