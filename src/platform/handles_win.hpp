#pragma once

// Entries of a folder reached through the folder's handle, for the real folder and the
// temporary files on Windows.
#ifdef _WIN32

#include <cstdint>
#include <string_view>

#include "platform/error.hpp"
#include "platform/platform.hpp"

namespace wyvern::platform::windows {

std::unexpected<Error> fail_win32(std::uint32_t error);

// NtCreateFile's choices, as ntdll reads them.
struct OpenAt {
    std::uint32_t access;
    std::uint32_t share;
    std::uint32_t disposition;
    std::uint32_t options;
};

// Opens the entry `name` of the folder `folder` for synchronous use; the folder itself when
// `name` is empty. A name that is not one plain component (a separator, a stream, "." or "..")
// is refused: the system would read a path into it.
Result<FileHandle> open_at(NativeHandle folder, std::wstring_view name, const OpenAt& how);
Result<FileHandle> open_at(NativeHandle folder, std::string_view name, const OpenAt& how);

// Renames an open entry (opened with DELETE access) to `name` in the folder `folder`,
// replacing what is there unless it is a folder.
Result<> rename_open(NativeHandle entry, NativeHandle folder, std::string_view name);

// Deletes an open entry (opened with DELETE access).
Result<> delete_open(NativeHandle entry);

}  // namespace wyvern::platform::windows

#endif
