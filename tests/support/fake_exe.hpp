#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace wyvern::test {

// What a fake executable does when it runs, in this order: records its arguments, writes
// `stderr_text` to standard error, sleeps `sleep`, exits with `exit_code` (0 to 255).
struct FakeBehaviour {
    int exit_code = 0;
    std::string stderr_text;
    std::chrono::milliseconds sleep{0};
};

// A "#!/bin/sh" script standing in for an outside program (Prism Launcher, a bridge's
// executable, the launcher itself); on Windows a copy of the launcher stand-in (tests/standins)
// carrying its behaviour. Each run appends its arguments (argv[1] on, not the program
// path) to a log file, which runs() reads back. Arguments may hold any byte but a line feed or
// NUL. Runs that overlap in time may interleave their records.
class FakeExe {
public:
    // Writes the fake at `path` (mode 0755, parent folders created) logging to `path` + ".log".
    explicit FakeExe(std::filesystem::path path, FakeBehaviour behaviour = {});
    // The same, logging to `log`; several fakes may share one log.
    FakeExe(std::filesystem::path path, std::filesystem::path log, FakeBehaviour behaviour);

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] const std::filesystem::path& log() const { return log_; }
    // The arguments of every run so far, oldest first; empty when it never ran. A run still
    // being written is left out.
    [[nodiscard]] std::vector<std::vector<std::string>> runs() const;
    // runs(), once at least `count` runs are whole: a detached program records its run a moment
    // after it was started. Gives what there is when a generous deadline passes first.
    [[nodiscard]] std::vector<std::vector<std::string>> wait_for_runs(std::size_t count = 1) const;

private:
    std::filesystem::path path_;
    std::filesystem::path log_;
};

// Writes a fake executable script; the building block of FakeExe.
void write_fake_exe(const std::filesystem::path& path, const std::filesystem::path& log,
                    const FakeBehaviour& behaviour);
// Reads a fake executables' log: the arguments of each whole run, oldest first. A missing log
// gives no runs.
std::vector<std::vector<std::string>> read_fake_exe_log(const std::filesystem::path& log);
// read_fake_exe_log once it holds at least `count` whole runs, or when a generous deadline passes.
std::vector<std::vector<std::string>> wait_for_fake_exe_log(const std::filesystem::path& log, std::size_t count = 1);

}  // namespace wyvern::test
