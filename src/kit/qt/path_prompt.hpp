#pragma once

#include <QPointer>
#include <QWidget>

#include "kit/path_prompt.hpp"

namespace wyvern::kit::qt {

// A window-modal QFileDialog (the system's own where the platform has one).
class QtPathPrompter final : public PathPrompter {
public:
    explicit QtPathPrompter(QWidget* parent = nullptr) : parent_(parent) {}
    void prompt_for_paths(const PathPromptOptions& options, PathPromptCallback answer) override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace wyvern::kit::qt
