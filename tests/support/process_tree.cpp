#include "support/process_tree.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace wyvern::test {
namespace fs = std::filesystem;
namespace {

int code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

struct Stat {
    pid_t parent = 0;
    bool ended = false;
};

// The state letter and the parent in a stat file of /proc; none when it cannot be read.
std::optional<std::pair<std::string, pid_t>> read_stat(const fs::path& file) {
    std::ifstream in(file);
    std::string stat;
    if (!std::getline(in, stat)) return std::nullopt;
    // The command name in parentheses may itself hold spaces and parentheses.
    auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    if (!(rest >> state >> parent)) return std::nullopt;
    return std::pair{state, parent};
}

// The parent of a process and whether it has ended (only its reaping is left); none when it is
// gone. Its main thread may end before the others, which run on (and may start children that
// name it as their parent): it has ended once no thread but zombies is left.
std::optional<Stat> stat_of(pid_t pid) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    auto leader = read_stat(proc / "stat");
    if (!leader) return std::nullopt;
    Stat out{leader->second, leader->first == "Z"};
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
        if (!out.ended) break;
        auto thread = read_stat(task.path() / "stat");
        out.ended = !thread || thread->first == "Z" || thread->first == "X";
    }
    return out;
}

// The parent of a living process; none when it is gone or has ended.
std::optional<pid_t> parent_of(pid_t pid) {
    auto stat = stat_of(pid);
    if (!stat || stat->ended) return std::nullopt;
    return stat->parent;
}

}  // namespace

ProcessTree::ProcessTree() {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) throw std::runtime_error("cannot become a subreaper");
}

ProcessTree::~ProcessTree() { end_all(); }

pid_t ProcessTree::spawn(const fs::path& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, const std::optional<fs::path>& output_file,
                         int pass_fd, const std::optional<fs::path>& input_file) {
    std::vector<std::string> argv_storage{program.string()};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_storage = environment;
    std::vector<char*> envp;
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input_file ? input_file->c_str() : "/dev/null", O_RDONLY, 0);
    if (output_file) {
        posix_spawn_file_actions_addopen(&actions, 1, output_file->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    // dup2 onto another number clears close-on-exec; a descriptor that is 3 already is moved away first.
    int moved = -1;
    if (pass_fd == 3) pass_fd = moved = ::fcntl(3, F_DUPFD_CLOEXEC, 4);
    if (pass_fd >= 0) posix_spawn_file_actions_adddup2(&actions, pass_fd, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The default signal actions, whatever this process blocks or ignores.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (moved >= 0) ::close(moved);
    if (rc != 0) throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(rc));
    return pid;
}

void ProcessTree::reap() {
    for (;;) {
        int status = 0;
        pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0) return;
        exit_codes_[pid] = code_of(status);
    }
}

std::optional<int> ProcessTree::exit_code(pid_t pid) {
    reap();
    auto it = exit_codes_.find(pid);
    if (it == exit_codes_.end()) return std::nullopt;
    return it->second;
}

std::optional<int> ProcessTree::wait(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto code = exit_code(pid)) return code;
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool ProcessTree::running(pid_t pid) { return !exit_code(pid) && parent_of(pid).has_value(); }

std::vector<pid_t> ProcessTree::descendants() const {
    std::map<pid_t, Stat> stats;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        pid_t pid = std::stoi(name);
        if (auto stat = stat_of(pid)) stats[pid] = *stat;
    }
    std::vector<pid_t> out;
    std::set<pid_t> known{::getpid()};
    // Breadth first: a process is listed after its parent. One that has ended is not listed, but
    // what names it as its parent is followed all the same.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, stat] : stats) {
            if (known.contains(pid) || !known.contains(stat.parent)) continue;
            known.insert(pid);
            if (!stat.ended) out.push_back(pid);
            grew = true;
        }
    }
    return out;
}

void ProcessTree::end_all(const std::vector<pid_t>& keep, std::chrono::milliseconds grace) {
    auto others = [&] {
        std::vector<pid_t> out;
        for (pid_t pid : descendants())
            if (std::find(keep.begin(), keep.end(), pid) == keep.end()) out.push_back(pid);
        return out;
    };
    for (pid_t pid : others()) ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!others().empty() && std::chrono::steady_clock::now() < deadline) {
        reap();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // What is still there (or was started meanwhile) is killed.
    for (int round = 0; round < 50; ++round) {
        auto left = others();
        if (left.empty()) break;
        for (pid_t pid : left) ::kill(pid, SIGKILL);
        reap();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reap();
}

std::vector<std::string> process_command_line(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> out;
    std::string arg;
    while (std::getline(in, arg, '\0')) out.push_back(arg);
    return out;
}

}  // namespace wyvern::test
