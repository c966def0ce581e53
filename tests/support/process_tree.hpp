#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wyvern::test {

// The processes this process starts and everything they start in turn. The calling process
// becomes the subreaper of its descendants, so a program that a started program leaves running
// (the launcher restarted after an update, its delayed self-delete) stays within reach: it is
// reaped here and ended by end_all(). One per process; it reaps with waitpid(-1), so every
// child of the process is reaped through it.
class ProcessTree {
public:
    ProcessTree();
    ~ProcessTree();
    ProcessTree(const ProcessTree&) = delete;
    ProcessTree& operator=(const ProcessTree&) = delete;

    // Starts `program` with these arguments (argv[1] on) and exactly this environment
    // ("NAME=value" entries). Standard input is `input_file` when given (a FIFO too), else the
    // null device; standard output and error go to `output_file` when given. `pass_fd`, when
    // given, is descriptor 3 in the child. Throws when the program cannot be started.
    pid_t spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::vector<std::string>& environment,
                const std::optional<std::filesystem::path>& output_file = std::nullopt, int pass_fd = -1,
                const std::optional<std::filesystem::path>& input_file = std::nullopt);

    // Reaps every ended child and records its exit code (128 + N after signal N).
    void reap();
    // The exit code once `pid` has ended and was reaped; none while it runs.
    std::optional<int> exit_code(pid_t pid);
    // Waits until `pid` has ended, at most `timeout`; its exit code, or none on timeout.
    std::optional<int> wait(pid_t pid, std::chrono::milliseconds timeout);
    [[nodiscard]] bool running(pid_t pid);
    // Every child reaped so far and its exit code.
    [[nodiscard]] const std::map<pid_t, int>& reaped() const { return exit_codes_; }

    // Every living descendant of this process, children first.
    [[nodiscard]] std::vector<pid_t> descendants() const;
    // Ends every descendant but `keep` (SIGTERM, then SIGKILL after `grace`) and reaps them.
    void end_all(const std::vector<pid_t>& keep = {},
                 std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

private:
    std::map<pid_t, int> exit_codes_;
};

// The command line of a living process, argv[0] first; empty when it is gone.
std::vector<std::string> process_command_line(pid_t pid);

}  // namespace wyvern::test
