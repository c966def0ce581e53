#pragma once

#include <exception>
#include <mutex>
#include <optional>

namespace wyvern::pack {

// A mutex that is marked broken for good when a holder leaves its scope by an exception, so
// later holders do not go on over a half-done piece of work.
class BreakableMutex {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept;
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard();

    private:
        friend class BreakableMutex;
        explicit Guard(BreakableMutex& owner);
        BreakableMutex* owner_;
        int exceptions_at_entry_;
    };

    // Waits as long as another holder has it. None when the mutex is broken; it is then not held.
    std::optional<Guard> lock();
    [[nodiscard]] bool is_broken() const;

private:
    mutable std::mutex mutex_;
    bool broken_ = false;  // written only while `mutex_` is held
};

// Held over a whole pack manifest refresh; one for the process, never destroyed.
BreakableMutex& pack_refresh_lock();

}  // namespace wyvern::pack
