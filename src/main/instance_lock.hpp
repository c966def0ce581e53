#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/platform.hpp"

namespace wyvern::main {

// A shared handle to the open, locked "launcher.lock". Copies share one slot; closing takes
// the file out (for good) and so releases the single-instance lock. The last copy to go
// closes a file still in the slot.
class InstanceLock {
public:
    explicit InstanceLock(platform::FileHandle file);

    // True when this call took the file out and closed it; false when the slot was empty.
    bool close();
    [[nodiscard]] bool holds_file() const;

private:
    struct Slot {
        std::mutex mutex;
        std::optional<platform::FileHandle> file;
    };
    std::shared_ptr<Slot> slot_;
};

}  // namespace wyvern::main
