#include "pack/refresh_lock.hpp"

namespace wyvern::pack {

BreakableMutex::Guard::Guard(BreakableMutex& owner)
    : owner_(&owner), exceptions_at_entry_(std::uncaught_exceptions()) {}

BreakableMutex::Guard::Guard(Guard&& other) noexcept
    : owner_(other.owner_), exceptions_at_entry_(other.exceptions_at_entry_) {
    other.owner_ = nullptr;
}

BreakableMutex::Guard::~Guard() {
    if (!owner_) return;
    if (std::uncaught_exceptions() > exceptions_at_entry_) owner_->broken_ = true;
    owner_->mutex_.unlock();
}

std::optional<BreakableMutex::Guard> BreakableMutex::lock() {
    mutex_.lock();
    if (broken_) {
        mutex_.unlock();
        return std::nullopt;
    }
    return Guard(*this);
}

bool BreakableMutex::is_broken() const {
    std::lock_guard lock(mutex_);
    return broken_;
}

BreakableMutex& pack_refresh_lock() {
    static auto* lock = new BreakableMutex();  // never destroyed: jobs may outlive static teardown
    return *lock;
}

}  // namespace wyvern::pack
