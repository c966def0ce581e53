#include "support/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace wyvern::test {

Xvfb::Xvfb(ProcessTree& tree, const std::filesystem::path& log, const std::string& screen) : tree_(tree) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("Xvfb: pipe failed");
    try {
        // Xvfb picks a free display number itself and writes it to descriptor 3.
        pid_ = tree_.spawn("/usr/bin/Xvfb", {"-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-nolisten", "unix", "-noreset"},
                           {"PATH=/usr/bin:/bin"}, log, fds[1]);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[16];
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        ::kill(pid_, SIGKILL);
        tree_.wait(pid_, std::chrono::seconds(5));
        throw std::runtime_error("Xvfb did not start (see " + log.string() + ")");
    }
    display_ = ":" + number.substr(0, number.find('\n'));
}

Xvfb::~Xvfb() {
    ::kill(pid_, SIGTERM);
    if (!tree_.wait(pid_, std::chrono::seconds(10))) {
        ::kill(pid_, SIGKILL);
        tree_.wait(pid_, std::chrono::seconds(5));
    }
}

}  // namespace wyvern::test
