#pragma once

// The crash test's process control: the test program starts itself as the child it kills, and
// the child ends itself at a kill point as a power cut would end it.
#include <string>
#include <vector>

namespace wyvern::test {

struct ChildEnd {
    bool killed = false;     // ended by end_at_kill_point()
    bool succeeded = false;  // exited with 0
    std::string how;         // how it ended, for a failure message
};

// Ends this process at once: no code of it runs again, nothing of it is flushed or closed.
[[noreturn]] void end_at_kill_point();

// Runs this program again with `args` and waits for it to end.
ChildEnd run_self(const std::vector<std::string>& args);

// The kill points to try of a run's `total` changes on disk (numbered from 1).
std::vector<long> kill_points(long total);

}  // namespace wyvern::test
