#include "platform/temp_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

namespace wyvern::platform {
namespace {

constexpr int kNameAttempts = 1 << 12;
// Written data is handed to the device in steps of this size while the writing goes on, so the
// flush of a large file does not wait for all of it at once. (Smaller steps gained nothing on
// the many small files of an install.)
constexpr std::uint64_t kWritebackStep = 8 << 20;

std::string random_name() { return ".tmp" + random_name_part(); }

// The temporary files this process holds, by device and inode, so a clean-up of stale ones
// never takes a file still being written or still staged (a downloaded update, say).
class OpenTempFiles {
public:
    void add(dev_t device, ino_t inode) {
        std::lock_guard lock(mutex_);
        files_.emplace(device, inode);
    }
    void remove(dev_t device, ino_t inode) {
        std::lock_guard lock(mutex_);
        if (auto it = files_.find({device, inode}); it != files_.end()) files_.erase(it);
    }
    bool contains(dev_t device, ino_t inode) {
        std::lock_guard lock(mutex_);
        return files_.contains({device, inode});
    }

private:
    std::mutex mutex_;
    std::multiset<std::pair<dev_t, ino_t>> files_;
};

OpenTempFiles& open_temp_files() {
    static OpenTempFiles files;
    return files;
}

Result<std::shared_ptr<FileHandle>> open_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail_errno(errno);
    return std::make_shared<FileHandle>(fd);
}

}  // namespace

bool is_open_temp_file(dev_t device, ino_t inode) { return open_temp_files().contains(device, inode); }

TempFile::TempFile(std::shared_ptr<FileHandle> folder, std::filesystem::path folder_path, std::string name, int fd)
    : folder_(std::move(folder)), name_(std::move(name)), path_(folder_path / name_), fd_(fd), persisted_(false) {
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        open_temp_files().add(dev_, ino_);
    }
}

Result<TempFile> TempFile::create_in(const std::filesystem::path& folder) {
    auto handle = open_folder(folder);
    if (!handle) return fail(handle.error());
    return create(std::move(*handle), folder);
}

Result<TempFile> TempFile::create_in(const RealFolder& folder) {
    int dup = ::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return fail_errno(errno);
    return create(std::make_shared<FileHandle>(dup), folder.path());
}

Result<TempFile> TempFile::create(std::shared_ptr<FileHandle> folder, const std::filesystem::path& folder_path) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        platform().before_disk_change();
        auto name = random_name();
        int fd = ::openat(folder->fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) return TempFile(std::move(folder), folder_path, std::move(name), fd);
        if (errno != EEXIST) return fail_errno(errno);
    }
    return fail_errno(EEXIST);
}

TempFile::TempFile(TempFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      persisted_(std::exchange(other.persisted_, true)),
      written_(other.written_),
      handed_to_device_(other.handed_to_device_),
      dev_(other.dev_),
      ino_(other.ino_) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        discard();
        folder_ = std::move(other.folder_);
        name_ = std::move(other.name_);
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        persisted_ = std::exchange(other.persisted_, true);
        written_ = other.written_;
        handed_to_device_ = other.handed_to_device_;
        dev_ = other.dev_;
        ino_ = other.ino_;
    }
    return *this;
}

TempFile::~TempFile() { discard(); }

void TempFile::discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!persisted_) {
        platform().before_disk_change();
        if (folder_) ::unlinkat(folder_->fd(), name_.c_str(), 0);
        open_temp_files().remove(dev_, ino_);
    }
    persisted_ = true;
}

Result<> TempFile::write_all(std::span<const std::byte> bytes) {
    platform().before_disk_change();
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno(errno);
        }
        if (n == 0) return fail("failed to write whole buffer");
        written_ += static_cast<std::uint64_t>(n);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
#ifdef __linux__
    // Started, not waited for: the flush before the rename stays what makes the file durable.
    if (written_ - handed_to_device_ >= kWritebackStep) {
        const auto from = static_cast<off64_t>(handed_to_device_);
        ::sync_file_range(fd_, from, static_cast<off64_t>(written_) - from, SYNC_FILE_RANGE_WRITE);
        handed_to_device_ = written_;
    }
#endif
    return {};
}

Result<> TempFile::sync() {
    platform().before_disk_change();
    if (::fsync(fd_) != 0) return fail_errno(errno);
    return {};
}

Result<> TempFile::renamed(int target_dir, const char* target, std::filesystem::path new_path) {
    platform().before_disk_change();
    if (::renameat(folder_->fd(), name_.c_str(), target_dir, target) != 0) return fail_errno(errno);
    persisted_ = true;
    open_temp_files().remove(dev_, ino_);
    path_ = std::move(new_path);
    return {};
}

Result<> TempFile::persist(const std::filesystem::path& target) { return renamed(AT_FDCWD, target.c_str(), target); }

Result<> TempFile::persist_as(std::string_view name) {
    const std::string target(name);
    return renamed(folder_->fd(), target.c_str(), path_.parent_path() / target);
}

void remove_stale_temp_files(const std::filesystem::path& folder, std::chrono::system_clock::time_point since) {
    if (auto open = RealFolder::open(folder, Missing::fail)) open->remove_stale_temp_files(since);
}

Result<> write_file_atomic(const RealFolder& folder, std::string_view name, std::string_view bytes) {
    auto temp = write_temp_file(folder, bytes);
    if (!temp) return fail(temp.error());
    return temp->persist_as(name);
}

Result<TempFile> write_temp_file(const RealFolder& folder, std::string_view bytes) {
    auto temp = TempFile::create_in(folder);
    if (!temp) return fail(temp.error());
    if (auto r = temp->write_all(bytes); !r) return fail(r.error());
    if (auto r = temp->sync(); !r) return fail(r.error());
    return temp;
}

}  // namespace wyvern::platform
