#include "platform/temp_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace wyvern::platform {
namespace {

constexpr int kNameAttempts = 1 << 12;
// Written data is handed to the device in steps of this size while the writing goes on, so the
// flush of a large file does not wait for all of it at once. (Smaller steps gained nothing on
// the many small files of an install.)
constexpr std::uint64_t kWritebackStep = 8 << 20;

}  // namespace

Result<TempFile> TempFile::create_in(const RealFolder& folder) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        platform().before_disk_change();
        auto name = new_temp_name();
        int fd = ::openat(folder.fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) return TempFile(folder, std::move(name), fd);
        if (errno != EEXIST) return fail_errno(errno);
    }
    return fail_errno(EEXIST);
}

void TempFile::discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!persisted_) {
        platform().before_disk_change();
        if (folder_) ::unlinkat(folder_->fd(), name_.c_str(), 0);
        forget();
    }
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

namespace {

Result<> rename_from(const RealFolder& folder, const std::string& name, int target_dir, const char* target) {
    platform().before_disk_change();
    if (::renameat(folder.fd(), name.c_str(), target_dir, target) != 0) return fail_errno(errno);
    return {};
}

}  // namespace

Result<> TempFile::renamed(const RealFolder& target_folder, std::string_view target, std::filesystem::path new_path) {
    if (auto r = rename_from(*folder_, name_, target_folder.fd(), std::string(target).c_str()); !r) return r;
    forget();
    path_ = std::move(new_path);
    return {};
}

Result<> TempFile::persist(const std::filesystem::path& target) {
    if (auto r = rename_from(*folder_, name_, AT_FDCWD, target.c_str()); !r) return r;
    forget();
    path_ = target;
    return {};
}

}  // namespace wyvern::platform
