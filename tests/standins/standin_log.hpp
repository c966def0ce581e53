#pragma once

// What the Windows stand-ins share: the log of their runs, written in the record form of the
// tests' fake executables (tests/support/fake_exe.hpp), so the suite reads both with one reader.
// Windows only; each stand-in is one source file with nothing but the system's libraries.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <string_view>
#include <vector>

namespace wyvern::standin {

inline std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                          nullptr);
    return out;
}

// The arguments after the program's path, split as the shell's own rule splits them (the rule
// Qt programs such as Prism Launcher read their command line with).
inline std::vector<std::wstring> arguments() {
    int count = 0;
    LPWSTR* raw = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::wstring> out;
    if (!raw) return out;
    for (int i = 1; i < count; ++i) out.emplace_back(raw[i]);
    ::LocalFree(raw);
    return out;
}

inline std::wstring own_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// WYVERN_FAKE_LOG when set (several stand-ins may share one log), else this program's path
// with ".log" added, as a fake executable logs by default.
inline std::wstring log_path() {
    const DWORD size = ::GetEnvironmentVariableW(L"WYVERN_FAKE_LOG", nullptr, 0);
    if (size > 1) {
        std::wstring value(size, L'\0');
        const DWORD n = ::GetEnvironmentVariableW(L"WYVERN_FAKE_LOG", value.data(), size);
        if (n > 0 && n < size) {
            value.resize(n);
            return value;
        }
    }
    return own_path() + L".log";
}

// Appends one run to `log_file`: a line of the record mark and the argument count, then each argument on a
// line of its own. One appending write, so the reader never sees half a run and runs that
// overlap never interleave.
inline bool append_run(const std::vector<std::wstring>& args, const std::wstring& log_file = log_path()) {
    std::string record = "\x1e" + std::to_string(args.size()) + "\n";
    for (const auto& arg : args) record += utf8(arg) + "\n";
    HANDLE log =
        ::CreateFileW(log_file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(log, record.data(), static_cast<DWORD>(record.size()), &written, nullptr) &&
                    written == record.size();
    ::CloseHandle(log);
    return ok;
}

}  // namespace wyvern::standin
