#include "platform/temp_file.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/windows_layer.hpp"

namespace wyvern::platform {
namespace {

constexpr int kNameAttempts = 1 << 12;

std::unexpected<Error> fail_last_error() {
    return fail_io(std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
}

}  // namespace

Result<TempFile> TempFile::create_in(const std::filesystem::path& folder) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        platform().before_disk_change();
        auto path = folder / windows::widen(".tmp" + random_name_part());
        // Shared for deletion, so the file can be renamed over its target while it is open.
        HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return TempFile(std::move(path), h);
        if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS)
            return fail_last_error();
    }
    return fail_io(std::error_code(ERROR_FILE_EXISTS, std::system_category()));
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, kNoHandle)),
      persisted_(std::exchange(other.persisted_, true)),
      written_(other.written_) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        discard();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, kNoHandle);
        persisted_ = std::exchange(other.persisted_, true);
        written_ = other.written_;
    }
    return *this;
}

TempFile::~TempFile() { discard(); }

void TempFile::discard() noexcept {
    if (fd_ != kNoHandle) ::CloseHandle(fd_);
    fd_ = kNoHandle;
    if (!persisted_ && !path_.empty()) {
        platform().before_disk_change();
        ::DeleteFileW(path_.c_str());
    }
    persisted_ = true;
}

Result<> TempFile::write_all(std::span<const std::byte> bytes) {
    platform().before_disk_change();
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD n = 0;
        if (!::WriteFile(fd_, data, chunk, &n, nullptr)) return fail_last_error();
        if (n == 0) return fail("failed to write whole buffer");
        written_ += n;
        data += n;
        left -= n;
    }
    return {};
}

void remove_stale_temp_files(const std::filesystem::path&, std::chrono::system_clock::time_point) {}

Result<> TempFile::sync() {
    platform().before_disk_change();
    if (!::FlushFileBuffers(fd_)) return fail_last_error();
    return {};
}

Result<> TempFile::persist(const std::filesystem::path& target) {
    platform().before_disk_change();
    if (!::MoveFileExW(path_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail_last_error();
    persisted_ = true;
    path_ = target;
    return {};
}

}  // namespace wyvern::platform
