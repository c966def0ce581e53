#pragma once

#include <functional>
#include <optional>
#include <string>

namespace wyvern::pack {

// One progress message for the window: a text and, when known, a fraction from 0 to 1.
struct ProgressReport {
    std::string message;
    std::optional<float> fraction;

    friend bool operator==(const ProgressReport&, const ProgressReport&) = default;
};

// How workers hand progress over; called on the worker's thread and must not block.
using ProgressCallback = std::function<void(const ProgressReport&)>;

}  // namespace wyvern::pack
