#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"

// No Qt here: the window's state code asks for paths through this interface.

namespace wyvern::kit {

struct PathPromptOptions {
    bool files = true;         // existing files may be chosen
    bool directories = false;  // folders may be chosen (used alone: a folder prompt)
    bool multiple = false;
    std::string prompt;        // the label of the dialog's confirm button
    std::optional<std::filesystem::path> start_folder{};  // where the dialog opens; none: the system's choice
};

// An error, a cancellation (none), or the chosen paths.
using PathPromptAnswer = Result<std::optional<std::vector<std::filesystem::path>>>;
using PathPromptCallback = std::function<void(PathPromptAnswer)>;

// The system's file and folder prompt. It returns at once; the answer comes later, once, on
// the UI thread. A prompt dropped without an answer never calls back.
class PathPrompter {
public:
    virtual ~PathPrompter() = default;
    virtual void prompt_for_paths(const PathPromptOptions& options, PathPromptCallback answer) = 0;
};

// For tests: keeps every prompt so that the test can answer it, or drop it.
class ManualPathPrompter final : public PathPrompter {
public:
    struct Request {
        PathPromptOptions options;
        PathPromptCallback answer;
    };
    void prompt_for_paths(const PathPromptOptions& options, PathPromptCallback answer) override {
        requests.push_back({options, std::move(answer)});
    }
    std::vector<Request> requests;
};

}  // namespace wyvern::kit
