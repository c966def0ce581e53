#include "platform/real_folder.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>
#include <utility>

#include "platform/handles_win.hpp"
#include "platform/windows_layer.hpp"

// Folders and their entries through handles. Entries are opened with NtCreateFile relative to
// the handle of their folder (the Win32 calls take whole paths only); renames go through
// NtSetInformationFile with the target folder's handle, since SetFileInformationByHandle reads
// the new name as a path of the working folder under Wine; deletions mark the open entry itself.
namespace wyvern::platform {
namespace fs = std::filesystem;
using windows::fail_win32;
using windows::narrow;
using windows::OpenAt;
using windows::widen;

namespace {

// One component: no separator, no stream, not "." or "..", so the system reads no path into it.
bool is_entry_name(std::wstring_view name) {
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/:") == std::wstring_view::npos;
}

}  // namespace

namespace windows {

std::unexpected<Error> fail_win32(std::uint32_t error) {
    return fail_io(std::error_code(static_cast<int>(error), std::system_category()));
}

Result<FileHandle> open_at(NativeHandle folder, std::wstring_view name, const OpenAt& how) {
    if (!name.empty() && !is_entry_name(name)) return fail_win32(ERROR_INVALID_NAME);
    if (name.size() * sizeof(wchar_t) > std::numeric_limits<USHORT>::max()) return fail_win32(ERROR_FILENAME_EXCED_RANGE);
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.data());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    NTSTATUS status = ::NtCreateFile(&h, how.access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                     how.share, how.disposition, how.options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (!NT_SUCCESS(status)) return fail_win32(::RtlNtStatusToDosError(status));
    return FileHandle(h);
}

Result<FileHandle> open_at(NativeHandle folder, std::string_view name, const OpenAt& how) {
    if (name.empty()) return fail_win32(ERROR_INVALID_NAME);
    return open_at(folder, std::wstring_view(widen(name)), how);
}

namespace {

// The rename information, the extended class's form: flags where the older one has a boolean.
struct RenameInfo {
    ULONG flags;
    HANDLE root;
    ULONG length;
    WCHAR name[1];
};
constexpr ULONG kReplaceIfExists = 0x1;
constexpr ULONG kPosixSemantics = 0x2;
// FileRenameInformationEx; the headers name it only for targets later than ours.
constexpr auto kRenameInformationEx = static_cast<FILE_INFORMATION_CLASS>(65);

bool not_supported_here(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

// Whether what refused the classic rename can go away: a reader of a file does, a folder or a
// read-only file in the way does not.
bool held_by_a_reader(NativeHandle folder, std::wstring_view name) {
    auto target = open_at(folder, name,
                          {FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                           FILE_OPEN_REPARSE_POINT});
    if (!target) return false;
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(target->fd(), FileBasicInfo, &basic, sizeof basic)) return false;
    return !(basic.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
}

}  // namespace

// A file that someone else still reads (sharing deletion, as our readers do) is replaced at
// once where the system has POSIX renames (Windows 10 from 1709, NTFS), the reader keeping the
// old file. Elsewhere (other file systems, Wine) the classic rename is refused while the reader
// holds it, which for a reader is a moment: it is tried again for about a second.
Result<> rename_open(NativeHandle entry, NativeHandle folder, std::string_view name) {
    const std::wstring wide = widen(name);
    if (!is_entry_name(wide)) return fail_win32(ERROR_INVALID_NAME);
    // The information ends in the name, which takes the place of its one-character array.
    std::vector<std::byte> storage(sizeof(RenameInfo) + wide.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<RenameInfo*>(storage.data());
    info->flags = kReplaceIfExists | kPosixSemantics;
    info->root = folder;
    info->length = static_cast<ULONG>(wide.size() * sizeof(wchar_t));
    std::memcpy(info->name, wide.data(), info->length);
    const auto size = static_cast<ULONG>(storage.size());
    platform().before_disk_change();
    IO_STATUS_BLOCK io{};
    NTSTATUS status = ::NtSetInformationFile(entry, &io, info, size, kRenameInformationEx);
    if (NT_SUCCESS(status)) return {};
    DWORD error = ::RtlNtStatusToDosError(status);
    if (!not_supported_here(error)) return fail_win32(error);
    // The older class reads a boolean in the first byte of the same layout.
    info->flags = TRUE;
    for (int attempt = 0;; ++attempt) {
        status = ::NtSetInformationFile(entry, &io, info, size, FileRenameInformation);
        if (NT_SUCCESS(status)) return {};
        error = ::RtlNtStatusToDosError(status);
        if (error != ERROR_ACCESS_DENIED || attempt == 20 || !held_by_a_reader(folder, wide)) return fail_win32(error);
        ::Sleep(50);
    }
}

// Where the system has it (Windows 10 from 1809), the name goes at once even while others
// still have the file open, and a read-only file goes too, as on POSIX; otherwise the entry
// goes when its last handle closes.
Result<> delete_open(NativeHandle entry) {
    platform().before_disk_change();
    FILE_DISPOSITION_INFO_EX now{};
    now.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
    // The headers name this class only for targets later than ours; it follows the one below.
    constexpr auto kDispositionEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(FileIdExtdDirectoryRestartInfo + 1);
    if (::SetFileInformationByHandle(entry, kDispositionEx, &now, sizeof now)) return {};
    const DWORD error = ::GetLastError();
    if (!not_supported_here(error)) return fail_win32(error);
    FILE_DISPOSITION_INFO later{TRUE};
    if (!::SetFileInformationByHandle(entry, FileDispositionInfo, &later, sizeof later))
        return fail_win32(::GetLastError());
    return {};
}

}  // namespace windows

namespace {

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A held folder is not shared for deletion: it cannot be renamed, removed or swapped meanwhile.
constexpr ULONG kShareHeld = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

std::chrono::system_clock::time_point time_of(const FILETIME& time) {
    // 100 ns steps since 1601, the Unix epoch being this many of them later.
    constexpr std::int64_t kUnixEpoch = 116444736000000000;
    const auto ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                                 time.dwLowDateTime) -
                       kUnixEpoch;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>(ticks)));
}

Result<EntryStatus> status_of(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return fail_win32(::GetLastError());
    EntryStatus out;
    out.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryStatus::Kind::folder : EntryStatus::Kind::file;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag))
            return fail_win32(::GetLastError());
        // Only a reparse point that stands for another name leads elsewhere; others (cloud
        // placeholders, deduplicated files) are the entry itself.
        if (IsReparseTagNameSurrogate(tag.ReparseTag)) out.kind = EntryStatus::Kind::link;
    }
    out.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    out.modified = time_of(info.ftLastWriteTime);
    out.id = {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return out;
}

bool names_nothing(const Error& error) {
    const int code = error.code().value();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// The status of the entry `name`, opened with `options`; none when nothing is there.
Result<std::optional<EntryStatus>> status_at(HANDLE folder, std::string_view name, ULONG options) {
    auto entry = windows::open_at(folder, name, {FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, options});
    if (!entry) {
        if (names_nothing(entry.error())) return std::optional<EntryStatus>();
        return fail(entry.error());
    }
    auto status = status_of(entry->fd());
    if (!status) return fail(status.error());
    return std::optional(*status);
}

// The entries of an open folder, read through a handle of its own (a handle's listing has a
// position, which copies of a folder must not share).
Result<std::vector<std::string>> list_at(HANDLE folder) {
    auto own = windows::open_at(folder, std::wstring_view(),
                                {FILE_LIST_DIRECTORY, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE});
    if (!own) return fail(own.error());
    std::vector<std::string> names;
    alignas(LONGLONG) std::byte buffer[64 * 1024];
    for (auto kind = FileFullDirectoryRestartInfo;; kind = FileFullDirectoryInfo) {
        if (!::GetFileInformationByHandleEx(own->fd(), kind, buffer, sizeof buffer)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_NO_MORE_FILES) return names;
            return fail_win32(error);
        }
        for (std::size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer + at);
            const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") names.push_back(narrow(name));
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
}

// What a tree's removal opens: the entry itself, held so that it cannot be swapped meanwhile.
constexpr OpenAt kTreeEntry{DELETE | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY, kShareHeld, FILE_OPEN,
                            FILE_OPEN_REPARSE_POINT};

// Empties the open real folder `folder`; nothing below it is reached through a link.
Result<> empty_tree(HANDLE folder) {
    auto names = list_at(folder);
    if (!names) return fail(names.error());
    for (const auto& name : *names) {
        auto entry = windows::open_at(folder, name, kTreeEntry);
        if (!entry) {
            if (names_nothing(entry.error())) continue;
            return fail(entry.error());
        }
        auto status = status_of(entry->fd());
        if (!status) return fail(status.error());
        if (status->is_folder())
            if (auto r = empty_tree(entry->fd()); !r) return r;
        if (auto r = windows::delete_open(entry->fd()); !r) return r;
    }
    // Without POSIX deletion an entry that a reader still holds keeps its name until the reader
    // is done, a moment; the folder is not empty until then.
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto left = list_at(folder);
        if (!left || left->empty()) break;
        ::Sleep(50);
    }
    return {};
}

}  // namespace

Error not_a_real_folder(const fs::path& path) { return Error("La ruta no es una carpeta real: " + utf8_of(path)); }

fs::path RealFolder::path_of(std::string_view name) const { return path() / path_from_utf8(name); }

std::optional<FileIdentity> identity_of(NativeHandle file) {
    auto status = status_of(file);
    if (!status) return std::nullopt;
    return status->id;
}

Result<RealFolder> RealFolder::open(const fs::path& base, Missing missing) {
    if (missing == Missing::create) {
        std::error_code ec;
        fs::create_directories(base, ec);
        if (ec) return fail_io(ec);
    }
    HANDLE h = ::CreateFileW(base.c_str(), kFolderAccess, kShareHeld, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail_win32(::GetLastError());
    FileHandle folder(h);
    auto status = status_of(h);
    if (!status) return fail(status.error());
    if (status->kind == EntryStatus::Kind::file) return fail_win32(ERROR_DIRECTORY);
    return RealFolder(std::move(folder), base);
}

Result<RealFolder> RealFolder::open_below(const fs::path& below, Missing missing) const {
    RealFolder current = *this;
    for (const auto& part : below) {
        const std::wstring& name = part.native();
        if (name.empty() || name == L".") continue;
        // Only plain names lead further down.
        if (name == L".." || part.has_root_path() || !is_entry_name(name)) return fail_win32(ERROR_INVALID_NAME);
        const fs::path path = current.path() / name;
        // The entry itself is opened, never what a reparse point there stands for.
        OpenAt how{kFolderAccess, kShareHeld, FILE_OPEN, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT};
        auto folder = windows::open_at(current.fd(), std::wstring_view(name), how);
        if (!folder && names_nothing(folder.error()) && missing == Missing::create) {
            platform().before_disk_change();
            how.disposition = FILE_OPEN_IF;
            folder = windows::open_at(current.fd(), std::wstring_view(name), how);
        }
        if (!folder) {
            // A file in the way (a link to a file among them) is not a folder.
            if (folder.error().code().value() == ERROR_DIRECTORY) return fail(not_a_real_folder(path));
            return fail(folder.error());
        }
        auto status = status_of(folder->fd());
        if (!status) return fail(status.error());
        if (!status->is_folder()) return fail(not_a_real_folder(path));
        current = RealFolder(std::move(*folder), path, current.held_);
    }
    return current;
}

Result<std::optional<EntryStatus>> RealFolder::entry_status(std::string_view name) const {
    return status_at(fd(), name, FILE_OPEN_REPARSE_POINT);
}

Result<std::optional<EntryStatus>> RealFolder::target_status(std::string_view name) const {
    auto status = status_at(fd(), name, 0);
    // A link that leads nowhere, or round in a loop, names nothing.
    if (!status && status.error().code().value() == ERROR_CANT_RESOLVE_FILENAME) return std::optional<EntryStatus>();
    return status;
}

Result<FileHandle> RealFolder::open_read(std::string_view name) const {
    auto file = windows::open_at(fd(), name,
                                 {GENERIC_READ, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT});
    if (!file) return fail(file.error());
    auto status = status_of(file->fd());
    if (!status) return fail(status.error());
    if (status->kind == EntryStatus::Kind::link) return fail_win32(ERROR_CANT_ACCESS_FILE);
    return std::move(*file);
}

std::error_code RealFolder::remove_file(std::string_view name) const {
    // Opened as what it is: a link to a folder counts as a folder on Windows, and goes as a link.
    auto entry = windows::open_at(fd(), name, {DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT});
    if (!entry) return entry.error().code();
    auto status = status_of(entry->fd());
    if (!status) return status.error().code();
    if (status->is_folder()) return std::make_error_code(std::errc::is_a_directory);
    if (auto r = windows::delete_open(entry->fd()); !r) return r.error().code();
    return {};
}

Result<bool> RealFolder::remove_tree(std::string_view name) const {
    auto entry = windows::open_at(fd(), name, kTreeEntry);
    if (!entry) {
        if (names_nothing(entry.error())) return false;
        return fail(entry.error());
    }
    auto status = status_of(entry->fd());
    if (!status) return fail(status.error());
    if (!status->is_folder()) return false;
    if (auto r = empty_tree(entry->fd()); !r) return fail(r.error());
    if (auto r = windows::delete_open(entry->fd()); !r) return fail(r.error());
    return true;
}

Result<std::vector<std::string>> RealFolder::list() const { return list_at(fd()); }

void RealFolder::remove_file_if(std::string_view name, const std::function<bool(const EntryStatus&)>& wanted) const {
    // Looked at and deleted through one handle. A file that someone holds unshared for deletion
    // (a temporary file being written, say) cannot be opened so, and stays.
    auto entry = windows::open_at(fd(), name, {DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                                               FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT});
    if (!entry) return;
    auto status = status_of(entry->fd());
    if (!status || !wanted(*status)) return;
    (void)windows::delete_open(entry->fd());
}

Result<FileHandle> open_for_reading(const fs::path& path) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail_win32(::GetLastError());
    return FileHandle(h);
}

Result<std::size_t> read_some(const FileHandle& file, std::span<std::byte> out) {
    DWORD n = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1u << 30));
    if (!::ReadFile(file.fd(), out.data(), size, &n, nullptr)) {
        // The writing end of a pipe closed: its end.
        if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
        return fail_win32(::GetLastError());
    }
    return n;
}

}  // namespace wyvern::platform
