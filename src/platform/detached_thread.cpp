#include "platform/detached_thread.hpp"

#include <pthread.h>

#include <system_error>

namespace wyvern::platform::detail {

namespace {

void* run(void* work) noexcept {
    const std::unique_ptr<DetachedWork> owned(static_cast<DetachedWork*>(work));
    owned->run();
    return nullptr;
}

class DetachedAttributes {
public:
    DetachedAttributes() {
        if (const int error = ::pthread_attr_init(&attributes_)) throw std::system_error(error, std::generic_category());
        if (const int error = ::pthread_attr_setdetachstate(&attributes_, PTHREAD_CREATE_DETACHED)) {
            ::pthread_attr_destroy(&attributes_);
            throw std::system_error(error, std::generic_category());
        }
    }
    ~DetachedAttributes() { ::pthread_attr_destroy(&attributes_); }
    DetachedAttributes(const DetachedAttributes&) = delete;
    DetachedAttributes& operator=(const DetachedAttributes&) = delete;
    const pthread_attr_t* get() const { return &attributes_; }

private:
    pthread_attr_t attributes_;
};

}  // namespace

void start_detached(std::unique_ptr<DetachedWork> work) {
    const DetachedAttributes attributes;
    pthread_t thread;
    if (const int error = ::pthread_create(&thread, attributes.get(), &run, work.get()))
        throw std::system_error(error, std::generic_category(), "pthread_create");
    work.release();
}

}  // namespace wyvern::platform::detail
