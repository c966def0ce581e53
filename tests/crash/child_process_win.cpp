#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "crash/child_process.hpp"
#include "platform/platform.hpp"
#include "platform/windows_layer.hpp"

namespace wyvern::test {
namespace {

// The exit code of a child ended at its kill point; the back end never exits with it.
constexpr UINT kKilledAtKillPoint = 0xDEAD;
// Names the event a child sets as it ends at its kill point.
constexpr const wchar_t* kKillEventVariable = L"WYVERN_CRASH_KILL_EVENT";

// True under Wine on a Linux kernel.
bool under_wine_on_linux() {
    using HostVersion = void(__cdecl*)(const char** sysname, const char** release);
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    auto host_version = ntdll ? reinterpret_cast<HostVersion>(
                                    reinterpret_cast<void*>(::GetProcAddress(ntdll, "wine_get_host_version")))
                              : nullptr;
    if (!host_version) return false;
    const char* sysname = nullptr;
    const char* release = nullptr;
    host_version(&sysname, &release);
    return sysname && std::strcmp(sysname, "Linux") == 0;
}

}  // namespace

// Wine ends a process that terminates itself by signalling its threads one by one, and a thread
// signalled while it holds one of Wine's own locks leaves the last thread waiting for that lock
// forever: now and then the child never ended. There the kernel ends every thread at once, as a
// power cut would; the exit code it leaves is Wine's, so the event tells the parent.
void end_at_kill_point() {
    wchar_t name[128];
    DWORD n = ::GetEnvironmentVariableW(kKillEventVariable, name, 128);
    if (n > 0 && n < 128) {
        if (HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, name)) ::SetEvent(event);
    }
#if defined(__x86_64__)
    if (under_wine_on_linux()) {
        long exit_group = 231;
        __asm__ volatile("syscall" : "+a"(exit_group) : "D"(static_cast<long>(kKilledAtKillPoint)) : "rcx", "r11", "memory");
    }
#endif
    ::TerminateProcess(::GetCurrentProcess(), kKilledAtKillPoint);
    for (;;) ::Sleep(INFINITE);
}

ChildEnd run_self(const std::vector<std::string>& args) {
    std::wstring exe(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
        if (n == 0) return {.how = "not started (no path of this program)"};
        if (n < exe.size()) {
            exe.resize(n);
            break;
        }
        exe.resize(exe.size() * 2);
    }
    static std::atomic<unsigned> runs{0};
    const std::wstring event_name = L"Local\\wyvern-crash-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                    std::to_wstring(runs.fetch_add(1));
    const std::unique_ptr<void, decltype(&::CloseHandle)> killed_event(
        ::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()), &::CloseHandle);
    if (!killed_event) return {.how = "not started (no event: error " + std::to_string(::GetLastError()) + ")"};
    ::SetEnvironmentVariableW(kKillEventVariable, event_name.c_str());

    // Under Wine a child now and then dies inside Wine's loader, before any of our code runs, and
    // the start fails with ERROR_INTERNAL_ERROR; that says nothing of the run, so it starts again.
    const platform::Command command{platform::windows::narrow(exe), args};
    auto child = platform::platform().spawn_watched(command);
    for (int retry = 0; retry < 3 && !child && child.error().code().value() == ERROR_INTERNAL_ERROR; ++retry)
        child = platform::platform().spawn_watched(command);
    if (!child) return {.how = "not started: " + child.error().one_line()};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
        auto code = (*child)->try_wait();
        if (!code) return {.how = "not waited for: " + code.error().one_line()};
        if (*code) {
            const bool killed = ::WaitForSingleObject(killed_event.get(), 0) == WAIT_OBJECT_0;
            return {.killed = killed,
                    .succeeded = !killed && **code == 0,
                    .how = "exit code " + std::to_string(**code) + ", " + (*child)->take_stderr()};
        }
        if (std::chrono::steady_clock::now() > deadline) return {.how = "did not end within two minutes"};
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Each start of the child costs up to a second under Wine, so a run of many changes tries a
// fixed share of them: the first two, every seventh (seven is prime to the four changes of a
// file written through a temporary file, so every kind of change is met across the run) and the
// last four (the run's last file put in place).
std::vector<long> kill_points(long total) {
    std::vector<long> chosen;
    for (long n = 1; n <= total; ++n)
        if (total <= 12 || n <= 2 || n % 7 == 0 || n > total - 4) chosen.push_back(n);
    return chosen;
}

}  // namespace wyvern::test
