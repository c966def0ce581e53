#pragma once

#include <chrono>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "app/launcher.hpp"
#include "pack/refresh_lock.hpp"

// How a play or sync run reaches the view: the worker's reports go through a slot that keeps
// only the latest, its one result through a channel of capacity 1, and a poll loop on the UI
// thread shows the one and applies the other.
namespace wyvern::app {

inline constexpr std::chrono::milliseconds kProgressPollPeriod{100};

// The latest report of one run not yet shown. Shared by the run's callback (the worker) and
// its poll loop (the UI thread).
class ProgressSlot {
public:
    // Replaces the held report; dropped when the mutex is broken.
    void store(ProgressReport report);

    // The slot held from the take until the report has been applied. Empty (and not held)
    // when the mutex is broken.
    struct Taken {
        pack::BreakableMutex::Guard guard;
        std::optional<ProgressReport> report;
    };
    std::optional<Taken> take();

private:
    pack::BreakableMutex mutex_;
    std::optional<ProgressReport> report_;
};
using ProgressSlotPtr = std::shared_ptr<ProgressSlot>;

void store_progress(ProgressSlot& slot, ProgressReport report);
// The run's callback: stores every report in the slot, which it keeps alive.
ProgressCallback progress_callback(ProgressSlotPtr slot);

// `status` := Busy with the report, whatever it held.
void apply_progress(Launcher& view, ProgressReport report, const ContextPtr& context);

enum class ChannelEmpty { empty, closed };

// A channel of capacity 1 with one sender and one receiver. It closes when either side goes;
// a value sent before the sender went can still be received.
template <class T>
class ResultChannel {
    struct State {
        std::mutex mutex;
        std::optional<T> value;
        bool sender_alive = true;
        bool receiver_alive = true;
    };

public:
    class Sender {
    public:
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&&) = delete;
        ~Sender() {
            if (!state_) return;
            std::lock_guard lock(state_->mutex);
            state_->sender_alive = false;
        }
        // Never waits: a run sends one value. False, and the value dropped, when the receiver is
        // gone or a value is already waiting.
        bool send(T value) {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive || state_->value) return false;
            state_->value.emplace(std::move(value));
            return true;
        }

    private:
        friend class ResultChannel;
        explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    class Receiver {
    public:
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) = delete;
        ~Receiver() {
            if (!state_) return;
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            state_->value.reset();
        }
        // The value, or whether the channel is still open.
        std::expected<T, ChannelEmpty> try_receive() {
            std::lock_guard lock(state_->mutex);
            if (state_->value) {
                T value = std::move(*state_->value);
                state_->value.reset();
                return value;
            }
            return std::unexpected(state_->sender_alive ? ChannelEmpty::empty : ChannelEmpty::closed);
        }

    private:
        friend class ResultChannel;
        explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    static std::pair<Sender, Receiver> make() {
        auto state = std::make_shared<State>();
        return {Sender(state), Receiver(state)};
    }
};

// Runs `work` on the background pool, then, on the UI thread, sends its result and drops the
// sender. A worker that throws, or a job the pool drops unrun, sends nothing: the channel
// then closes empty and the run shows as interrupted.
template <class R, class Work>
void forward_result(const ContextPtr& context, Work work, typename ResultChannel<R>::Sender sender) {
    std::weak_ptr<Context> weak_context = context;
    auto shared_sender = std::make_shared<std::optional<typename ResultChannel<R>::Sender>>(std::move(sender));
    context->background->post([weak_context, work = std::move(work), shared_sender]() mutable {
        std::shared_ptr<std::optional<R>> result;
        try {
            result = std::make_shared<std::optional<R>>(work());
        } catch (...) {
            shared_sender->reset();
            return;
        }
        auto ctx = weak_context.lock();
        if (!ctx) {
            shared_sender->reset();
            return;
        }
        // The worker keeps nothing of the result: it is read, moved and freed on the UI thread.
        ctx->foreground->post([shared_sender = std::move(shared_sender), result = std::move(result)] {
            if (*shared_sender && result->has_value()) (*shared_sender)->send(std::move(**result));
            shared_sender->reset();
        });
    });
}

// One pass of a run's poll loop: take and show the latest report, then try the channel; again
// after the poll period while the channel is open and empty. `apply` gets the result (or the
// interruption error) once, after the last report shown, and clears the run's mark.
template <class R, class Apply>
void poll_run(std::weak_ptr<Context> weak_context, ProgressSlotPtr slot,
              std::shared_ptr<typename ResultChannel<R>::Receiver> receiver, Apply apply,
              std::string_view interrupted) {
    auto ctx = weak_context.lock();
    if (!ctx) return;
    if (auto taken = slot->take(); taken && taken->report) {
        auto view = ctx->view.lock();
        if (!view) return;
        apply_progress(*view, std::move(*taken->report), ctx);
    }
    auto received = receiver->try_receive();
    if (!received && received.error() == ChannelEmpty::empty) {
        ctx->foreground->post_after(kProgressPollPeriod, [weak_context, slot, receiver, apply, interrupted] {
            poll_run<R>(weak_context, slot, receiver, apply, interrupted);
        });
        return;
    }
    R result = received ? std::move(*received) : R(fail(std::string(interrupted)));
    auto view = ctx->view.lock();
    if (!view) return;
    apply(*view, std::move(result), ctx);
}

// Starts the poll loop; its first pass runs as soon as the UI thread gets to it.
template <class R, class Apply>
void spawn_poll_run(const ContextPtr& context, ProgressSlotPtr slot, typename ResultChannel<R>::Receiver receiver,
                    Apply apply, std::string_view interrupted) {
    std::weak_ptr<Context> weak_context = context;
    auto shared_receiver = std::make_shared<typename ResultChannel<R>::Receiver>(std::move(receiver));
    context->foreground->post([weak_context, slot = std::move(slot), shared_receiver, apply, interrupted] {
        poll_run<R>(weak_context, slot, shared_receiver, apply, interrupted);
    });
}

// A run's apply bound to the view's count of its own detections when the run began.
template <class R>
auto apply_from_run_start(void (*apply)(Launcher&, R, const ContextPtr&, std::uint64_t), const Launcher& view) {
    return [apply, since = view.detections](Launcher& v, R result, const ContextPtr& context) {
        apply(v, std::move(result), context, since);
    };
}

// The common start of a play or sync run, once its starter has set the busy line: the slot,
// the job with a callback on it, the channel, the forwarder and the poll loop.
// `work(callback)` is the worker call; `apply(view, result, context)` ends the run.
template <class R, class Work, class Apply>
void start_progress_run(const ContextPtr& context, Work work, Apply apply, std::string_view interrupted) {
    auto slot = std::make_shared<ProgressSlot>();
    auto job = [work = std::move(work), callback = progress_callback(slot)]() mutable -> R { return work(callback); };
    auto [sender, receiver] = ResultChannel<R>::make();
    forward_result<R>(context, std::move(job), std::move(sender));
    spawn_poll_run<R>(context, std::move(slot), std::move(receiver), std::move(apply), interrupted);
}

}  // namespace wyvern::app
