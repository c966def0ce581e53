#include <windows.h>

#include <chrono>
#include <thread>

#include "crash/child_process.hpp"
#include "platform/platform.hpp"
#include "platform/windows_layer.hpp"

namespace wyvern::test {
namespace {

// The exit code of a child ended at its kill point; the back end never exits with it.
constexpr UINT kKilledAtKillPoint = 0xDEAD;

}  // namespace

void end_at_kill_point() {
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
    // Under Wine a child now and then dies inside Wine's loader, before any of our code runs, and
    // the start fails with ERROR_INTERNAL_ERROR; that says nothing of the run, so it starts again.
    auto child = platform::platform().spawn_watched({platform::windows::narrow(exe), args});
    for (int retry = 0; retry < 3 && !child && child.error().code().value() == ERROR_INTERNAL_ERROR; ++retry)
        child = platform::platform().spawn_watched({platform::windows::narrow(exe), args});
    if (!child) return {.how = "not started: " + child.error().one_line()};
    for (;;) {
        auto code = (*child)->try_wait();
        if (!code) return {.how = "not waited for: " + code.error().one_line()};
        if (*code) {
            return {.killed = **code == kKilledAtKillPoint,
                    .succeeded = **code == 0,
                    .how = "exit code " + std::to_string(**code) + ", " + (*child)->take_stderr()};
        }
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
