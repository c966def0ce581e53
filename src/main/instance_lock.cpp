#include "main/instance_lock.hpp"

namespace wyvern::main {

InstanceLock::InstanceLock(platform::FileHandle file) : slot_(std::make_shared<Slot>()) {
    slot_->file.emplace(std::move(file));
}

bool InstanceLock::close() {
    std::optional<platform::FileHandle> taken;
    {
        std::lock_guard lock(slot_->mutex);
        taken.swap(slot_->file);
    }
    if (!taken) return false;
    taken->close();
    return true;
}

bool InstanceLock::holds_file() const {
    std::lock_guard lock(slot_->mutex);
    return slot_->file.has_value();
}

}  // namespace wyvern::main
