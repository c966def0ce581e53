#include "main/instance_lock.hpp"

namespace wyvern::main {

InstanceLock::InstanceLock(platform::FileHandle file) : slot_(std::make_shared<Slot>()) {
    slot_->file.emplace(std::move(file));
}

std::optional<InstanceLock::Holder> InstanceLock::lock() {
    auto guard = slot_->mutex.lock();
    if (!guard) return std::nullopt;
    return Holder(std::move(*guard), slot_->file);
}

InstanceLock::Closed InstanceLock::close() {
    auto held = lock();
    if (!held) return Closed::broken;
    auto& slot = held->file();
    if (!slot) return Closed::already_empty;
    auto file = std::move(*slot);
    slot.reset();
    file.close();
    return Closed::closed;
}

}  // namespace wyvern::main
