#include "kit/win32/executor.hpp"

#include <atomic>
#include <map>
#include <thread>

#include <windows.h>

#include "platform/detached_thread.hpp"

namespace wyvern::kit::win32 {

namespace {
constexpr UINT run_task = WM_APP + 1;
constexpr UINT start_timer = WM_APP + 2;
constexpr const wchar_t* executor_class = L"WyvernForegroundExecutor";
}  // namespace

struct ForegroundExecutor::Impl {
    HWND hwnd = nullptr;
    UINT_PTR next_timer = 1;
    std::map<UINT_PTR, Task> timers;

    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
        if (msg == run_task) {
            std::unique_ptr<Task> task(reinterpret_cast<Task*>(lp));
            (*task)();
            return 0;
        }
        if (msg == start_timer) {
            std::unique_ptr<Task> task(reinterpret_cast<Task*>(lp));
            const UINT_PTR id = self->next_timer++;
            self->timers.emplace(id, std::move(*task));
            // A zero delay still waits for the loop, as a timer does.
            SetTimer(hwnd, id, static_cast<UINT>(std::max<WPARAM>(wp, USER_TIMER_MINIMUM)), nullptr);
            return 0;
        }
        if (msg == WM_TIMER) {
            KillTimer(hwnd, wp);
            auto found = self->timers.find(wp);
            if (found == self->timers.end()) return 0;
            Task task = std::move(found->second);
            self->timers.erase(found);
            task();
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
};

ForegroundExecutor::ForegroundExecutor() : impl_(std::make_unique<Impl>()) {
    static const ATOM registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Impl::proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = executor_class;
        return RegisterClassExW(&wc);
    }();
    (void)registered;
    impl_->hwnd = CreateWindowExW(0, executor_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(impl_->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl_.get()));
}

ForegroundExecutor::~ForegroundExecutor() {
    SetWindowLongPtrW(impl_->hwnd, GWLP_USERDATA, 0);
    // What was posted and never ran goes with the executor.
    MSG msg;
    while (PeekMessageW(&msg, impl_->hwnd, run_task, start_timer, PM_REMOVE)) delete reinterpret_cast<Task*>(msg.lParam);
    for (const auto& [id, task] : impl_->timers) KillTimer(impl_->hwnd, id);
    DestroyWindow(impl_->hwnd);
}

void ForegroundExecutor::post(Task task) {
    auto* held = new Task(std::move(task));
    if (!PostMessageW(impl_->hwnd, run_task, 0, reinterpret_cast<LPARAM>(held))) delete held;
}

void ForegroundExecutor::post_after(Millis delay, Task task) {
    // Timers belong to the UI thread, so the task goes there first.
    auto* held = new Task(std::move(task));
    const auto ms = static_cast<WPARAM>(std::max<long long>(0, delay.count()));
    if (!PostMessageW(impl_->hwnd, start_timer, ms, reinterpret_cast<LPARAM>(held))) delete held;
}

struct PoolExecutor::Shared {
    std::atomic<bool> alive{true};
};

namespace {

struct Job {
    std::shared_ptr<std::atomic<bool>> alive;
    Task task;
};

void run(Job& job) {
    if (job.alive->load()) job.task();
}

void CALLBACK run_now(PTP_CALLBACK_INSTANCE, void* context) {
    std::unique_ptr<Job> job(static_cast<Job*>(context));
    run(*job);
}

void CALLBACK run_timed(PTP_CALLBACK_INSTANCE, void* context, PTP_TIMER timer) {
    std::unique_ptr<Job> job(static_cast<Job*>(context));
    run(*job);
    CloseThreadpoolTimer(timer);
}

}  // namespace

PoolExecutor::PoolExecutor() : shared_(std::make_shared<Shared>()) {}

PoolExecutor::~PoolExecutor() { shared_->alive = false; }

void PoolExecutor::post(Task task) {
    // The flag is shared by address with the jobs, so they outlive the executor safely.
    auto alive = std::shared_ptr<std::atomic<bool>>(shared_, &shared_->alive);
    auto job = std::make_unique<Job>(Job{alive, std::move(task)});
    if (TrySubmitThreadpoolCallback(&run_now, job.get(), nullptr)) {
        job.release();
        return;
    }
    // Without the pool, a thread of its own rather than a lost task.
    platform::start_detached([job = std::move(job)] { run(*job); });
}

void PoolExecutor::post_after(Millis delay, Task task) {
    auto alive = std::shared_ptr<std::atomic<bool>>(shared_, &shared_->alive);
    auto job = std::make_unique<Job>(Job{alive, std::move(task)});
    PTP_TIMER timer = CreateThreadpoolTimer(&run_timed, job.get(), nullptr);
    if (!timer) {
        platform::start_detached([job = std::move(job), delay] {
            std::this_thread::sleep_for(delay);
            run(*job);
        });
        return;
    }
    job.release();
    // Relative times are negative, in units of 100 ns.
    ULARGE_INTEGER due;
    due.QuadPart = static_cast<ULONGLONG>(-std::max<long long>(0, delay.count()) * 10000LL);
    FILETIME ft{due.LowPart, due.HighPart};
    SetThreadpoolTimer(timer, &ft, 0, 0);
}

}  // namespace wyvern::kit::win32
