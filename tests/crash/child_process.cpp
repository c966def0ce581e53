#include "crash/child_process.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace wyvern::test {

void end_at_kill_point() {
    ::kill(::getpid(), SIGKILL);
    for (;;) ::pause();
}

ChildEnd run_self(const std::vector<std::string>& args) {
    std::vector<std::string> storage{"/proc/self/exe"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (int error = ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ); error != 0)
        return {.how = "not started (error " + std::to_string(error) + ")"};
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return {.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL,
            .succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0,
            .how = "status " + std::to_string(status)};
}

std::vector<long> kill_points(long total) {
    std::vector<long> all;
    for (long n = 1; n <= total; ++n) all.push_back(n);
    return all;
}

}  // namespace wyvern::test
