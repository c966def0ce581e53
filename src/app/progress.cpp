#include "app/progress.hpp"

namespace wyvern::app {

void ProgressSlot::store(ProgressReport report) {
    auto guard = mutex_.lock();
    if (!guard) return;
    report_ = std::move(report);
}

std::optional<ProgressSlot::Taken> ProgressSlot::take() {
    auto guard = mutex_.lock();
    if (!guard) return std::nullopt;
    std::optional<ProgressReport> report = std::move(report_);
    report_.reset();
    return Taken{std::move(*guard), std::move(report)};
}

void store_progress(ProgressSlot& slot, ProgressReport report) { slot.store(std::move(report)); }

ProgressCallback progress_callback(ProgressSlotPtr slot) {
    return [slot = std::move(slot)](const ProgressReport& report) { store_progress(*slot, report); };
}

void apply_progress(Launcher& view, ProgressReport report, const ContextPtr& context) {
    view.status = launch::Busy{std::move(report.message), report.fraction};
    context->request_redraw();
}

}  // namespace wyvern::app
