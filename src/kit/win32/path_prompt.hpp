#pragma once

#include <memory>

#include <windows.h>

#include "kit/executor.hpp"
#include "kit/path_prompt.hpp"

namespace wyvern::kit::win32 {

// The system's common item dialog, modal to the owner window. It opens from the UI thread's
// loop, so a prompt asked for inside a click handler returns at once and answers later.
class PathPrompter final : public kit::PathPrompter {
public:
    PathPrompter(HWND owner, kit::Executor& foreground);
    ~PathPrompter() override;
    void prompt_for_paths(const kit::PathPromptOptions& options, kit::PathPromptCallback answer) override;

private:
    HWND owner_;
    kit::Executor& foreground_;
    // Dropped with the prompter: a prompt still waiting to open then never answers.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Shows the dialog now and waits for it.
kit::PathPromptAnswer show_path_dialog(HWND owner, const kit::PathPromptOptions& options);

}  // namespace wyvern::kit::win32
