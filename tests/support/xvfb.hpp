#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "support/process_tree.hpp"

namespace wyvern::test {

// An X server of its own: Xvfb on the first free display number, reached only through Linux's
// abstract socket (no TCP, and no socket folder made in /tmp to outlive it), started through
// `tree` and ended (SIGTERM, so it removes its lock file) when dropped. Its messages go to `log`.
class Xvfb {
public:
    Xvfb(ProcessTree& tree, const std::filesystem::path& log, const std::string& screen = "1280x800x24");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N", for DISPLAY.
    [[nodiscard]] const std::string& display() const { return display_; }
    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    ProcessTree& tree_;
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace wyvern::test
