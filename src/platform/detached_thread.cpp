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

}  // namespace

void start_detached(std::unique_ptr<DetachedWork> work) {
    pthread_attr_t attributes;
    if (const int error = ::pthread_attr_init(&attributes))
        throw std::system_error(error, std::generic_category(), "pthread_attr_init");
    int error = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (error == 0) error = ::pthread_create(&thread, &attributes, &run, work.get());
    ::pthread_attr_destroy(&attributes);
    if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
    work.release();
}

}  // namespace wyvern::platform::detail
