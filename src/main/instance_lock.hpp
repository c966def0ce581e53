#pragma once

#include <memory>
#include <optional>

#include "pack/refresh_lock.hpp"
#include "platform/platform.hpp"

namespace wyvern::main {

// A shared handle to the open, locked "launcher.lock". Copies share one slot guarded by a
// mutex that a holder leaving by an exception marks broken. Closing takes the file out (for
// good) and so releases the single-instance lock. The last copy to go closes a file still in
// the slot, broken mutex or not.
class InstanceLock {
public:
    explicit InstanceLock(platform::FileHandle file);

    // Exclusive access to the slot while it lives.
    class Holder {
    public:
        [[nodiscard]] std::optional<platform::FileHandle>& file() { return *file_; }

    private:
        friend class InstanceLock;
        Holder(pack::BreakableMutex::Guard guard, std::optional<platform::FileHandle>& file)
            : guard_(std::move(guard)), file_(&file) {}
        pack::BreakableMutex::Guard guard_;
        std::optional<platform::FileHandle>* file_;
    };

    // Waits for the mutex; none when it is broken (it is then not held).
    std::optional<Holder> lock();

    enum class Closed {
        closed,         // this call took the file out and closed it
        already_empty,  // an earlier close took it
        broken,         // the mutex is broken: the file stays where it is, still locked
    };
    Closed close();

private:
    struct Slot {
        pack::BreakableMutex mutex;
        std::optional<platform::FileHandle> file;
    };
    std::shared_ptr<Slot> slot_;
};

}  // namespace wyvern::main
