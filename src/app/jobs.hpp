#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/launcher.hpp"

namespace wyvern::app {

// A job's one call into the back end. Whatever it throws becomes an error value, so no
// state that waits for the result (Checking, Installing, Busy) is left behind for good.
template <class Work>
auto run_guarded(Work& work) -> std::invoke_result_t<Work&> {
    try {
        return work();
    } catch (const std::exception& e) {
        return fail(Error(e.what()).context("Error inesperado"));
    } catch (...) {
        return fail("Error inesperado");
    }
}

// Runs `work` on the background pool and then `apply(view, result, context)` on the UI
// thread, if the view still exists; otherwise the result is dropped there (a staged update
// deletes its file). Results travel boxed because some own files and cannot be copied.
template <class Work, class Apply>
void spawn_job(const ContextPtr& context, Work work, Apply apply) {
    using R = std::invoke_result_t<Work&>;
    std::weak_ptr<Context> weak_context = context;
    auto shared_work = std::make_shared<Work>(std::move(work));
    auto shared_apply = std::make_shared<Apply>(std::move(apply));
    context->background->post([weak_context, shared_work, shared_apply] {
        auto ctx = weak_context.lock();
        if (!ctx) return;
        auto result = std::make_shared<std::optional<R>>(run_guarded(*shared_work));
        ctx->foreground->post([weak_context, shared_apply, result] {
            auto ctx = weak_context.lock();
            if (!ctx) return;
            auto view = ctx->view.lock();
            if (!view || !result->has_value()) return;
            R value = std::move(**result);
            result->reset();
            (*shared_apply)(*view, std::move(value), ctx);
        });
    });
}

}  // namespace wyvern::app
