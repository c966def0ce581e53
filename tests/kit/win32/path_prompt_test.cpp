// The common item dialog behind the path prompt: opened from the loop, answered once.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "kit/win32/executor.hpp"
#include "kit/win32/path_prompt.hpp"

namespace wyvern::kit::win32 {
namespace {

using namespace std::chrono_literals;

// Cancels the first dialog the thread shows, as a user pressing Cancel would.
void cancel_dialog_of(DWORD thread, std::atomic<bool>& seen) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        EnumThreadWindows(
            thread,
            [](HWND hwnd, LPARAM flag) -> BOOL {
                wchar_t name[16] = {};
                GetClassNameW(hwnd, name, 16);
                if (std::wstring(name) != L"#32770" || !IsWindowVisible(hwnd)) return TRUE;
                PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
                reinterpret_cast<std::atomic<bool>*>(flag)->store(true);
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&seen));
        std::this_thread::sleep_for(100ms);
    }
}

TEST(PathPrompter, ACancelledFolderPromptAnswersOnceWithNoPaths) {
    ForegroundExecutor foreground;
    PathPrompter prompter(nullptr, foreground);
    int answers = 0;
    kit::PathPromptAnswer answer;
    prompter.prompt_for_paths({.files = false, .directories = true, .prompt = "Select"}, [&](kit::PathPromptAnswer a) {
        ++answers;
        answer = std::move(a);
    });
    EXPECT_EQ(answers, 0);  // it opens from the loop, not inside the call
    std::atomic<bool> seen = false;
    std::thread canceller(cancel_dialog_of, GetCurrentThreadId(), std::ref(seen));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    MSG msg;
    while (answers == 0 && std::chrono::steady_clock::now() < deadline) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    seen = true;
    canceller.join();
    ASSERT_EQ(answers, 1);
    ASSERT_TRUE(answer.has_value()) << answer.error().message();
    EXPECT_FALSE(answer->has_value());
}

}  // namespace
}  // namespace wyvern::kit::win32
