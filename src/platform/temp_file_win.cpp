#include "platform/temp_file.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <utility>

#include "platform/handles_win.hpp"

namespace wyvern::platform {
namespace {

constexpr int kNameAttempts = 1 << 12;

// Made beside its target, held unshared for writing and deletion so no one else's clean-up
// takes it while it is written, and renamed and deleted through its own handle.
constexpr windows::OpenAt kNewTempFile{GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, FILE_CREATE,
                                       FILE_NON_DIRECTORY_FILE};

}  // namespace

Result<TempFile> TempFile::create_in(const RealFolder& folder) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        platform().before_disk_change();
        auto name = new_temp_name();
        auto file = windows::open_at(folder.fd(), name, kNewTempFile);
        if (file) return TempFile(folder, std::move(name), file->release());
        if (file.error().code().value() != ERROR_ALREADY_EXISTS && file.error().code().value() != ERROR_FILE_EXISTS)
            return fail(file.error());
    }
    return windows::fail_win32(ERROR_FILE_EXISTS);
}

void TempFile::discard() noexcept {
    if (!persisted_ && fd_ != kNoHandle) {
        (void)windows::delete_open(fd_);
        forget();
    }
    if (fd_ != kNoHandle) ::CloseHandle(fd_);
    fd_ = kNoHandle;
}

Result<> TempFile::write_all(std::span<const std::byte> bytes) {
    platform().before_disk_change();
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD n = 0;
        if (!::WriteFile(fd_, data, chunk, &n, nullptr)) return windows::fail_win32(::GetLastError());
        if (n == 0) return fail("failed to write whole buffer");
        written_ += n;
        data += n;
        left -= n;
    }
    return {};
}

Result<> TempFile::sync() {
    platform().before_disk_change();
    if (!::FlushFileBuffers(fd_)) return windows::fail_win32(::GetLastError());
    return {};
}

Result<> TempFile::renamed(const RealFolder& target_folder, std::string_view target, std::filesystem::path new_path) {
    if (auto r = windows::rename_open(fd_, target_folder.fd(), target); !r) return r;
    forget();
    path_ = std::move(new_path);
    // No longer ours: others may now open it as they please.
    ::CloseHandle(std::exchange(fd_, kNoHandle));
    return {};
}

Result<> TempFile::persist(const std::filesystem::path& target) {
    auto parent = target.parent_path();
    auto folder = RealFolder::open(parent.empty() ? std::filesystem::path(".") : parent, Missing::fail);
    if (!folder) return fail(folder.error());
    return renamed(*folder, utf8_of(target.filename()), target);
}

}  // namespace wyvern::platform
