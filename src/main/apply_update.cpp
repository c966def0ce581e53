#include "main/apply_update.hpp"

#include <condition_variable>
#include <mutex>
#include <string>

#include "main/startup.hpp"
#include "platform/platform.hpp"
#include "platform/text.hpp"

namespace wyvern::main {
namespace {

class Installs {
public:
    bool begin() {
        std::lock_guard lock(mutex_);
        if (ending_) return false;
        ++running_;
        return true;
    }
    void end() {
        {
            std::lock_guard lock(mutex_);
            --running_;
        }
        ended_.notify_all();
    }
    void reopen() {
        std::lock_guard lock(mutex_);
        ending_ = false;
    }
    void finish() {
        std::unique_lock lock(mutex_);
        ending_ = true;
        ended_.wait(lock, [this] { return running_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    int running_ = 0;
    bool ending_ = false;
};

// Never destroyed: the process ends without destructors while pool threads may still run.
Installs& installs() {
    static auto* all = new Installs;
    return *all;
}

Result<> install(update::ReleaseUpdate update) {
    const auto& p = platform::platform();
    auto exe = p.current_exe();
    if (!exe) return fail(exe.error());
    if (auto r = p.replace_executable(update.download.handle()); !r) return r;
    if (auto r = p.spawn_detached({platform::utf8_of(*exe), {std::string(kAfterUpdateSwitch)}}); !r)
        return fail(r.error().context("La versión nueva quedó instalada. Vuelve a abrir el launcher"));
    return {};
}

}  // namespace

Result<> apply_update_and_restart(update::ReleaseUpdate update) {
    if (!installs().begin()) return fail("El launcher se está cerrando");
    // The staged download goes before the install counts as ended.
    auto result = install(std::move(update));
    installs().end();
    return result;
}

void finish_update_install() { installs().finish(); }

void reopen_update_install() { installs().reopen(); }

}  // namespace wyvern::main
