// Stands in for Prism Launcher, the official launcher and CurseForge (copied to their
// executables' names): records its command line and ends. A program without a console, as
// theirs are, so starting it shows no console window. A copy made as a test's fake executable
// carries a behaviour at the end of its file: its own log, a text for standard error, a time
// to keep running and an exit code, in that order after the run is logged.
#include <string>

#include "fake_behaviour.hpp"
#include "standin_log.hpp"

namespace {

std::string own_bytes() {
    std::string bytes;
    HANDLE file = ::CreateFileW(wyvern::standin::own_path().c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char buffer[64 * 1024];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    ::CloseHandle(file);
    return bytes;
}

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

}  // namespace

int main() {
    using namespace wyvern::standin;
    const auto behaviour = behaviour_of(own_bytes());
    if (!behaviour) return append_run(arguments()) ? 0 : 1;
    if (!append_run(arguments(), behaviour->log.empty() ? log_path() : wide(behaviour->log))) return 1;
    if (!behaviour->stderr_text.empty()) {
        DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), behaviour->stderr_text.data(),
                    static_cast<DWORD>(behaviour->stderr_text.size()), &written, nullptr);
    }
    ::Sleep(behaviour->sleep_ms);
    return behaviour->exit_code;
}
