// wyvern-sandbox: every outside party of the launcher on this machine, in a temporary home.
//
//   wyvern-sandbox [--launcher PATH [--xvfb]] [--release] [--game-seconds N]
//
// Makes the home (fake Prism Launcher, Minecraft Launcher and CurseForge installs), serves the
// signed pack, the release manifest and the game server's status on the loopback ports of the
// sandbox build, prints what it made, and reads a few commands, a line each, from standard
// input (a terminal, a pipe, a FIFO or a file). With
// --launcher it also copies that sandbox build into the home and runs it in a window (on an X
// server of its own with --xvfb, for a machine without a desktop). It ends
// on Ctrl-C, or once the launcher and everything it started have ended, and then removes the
// home and every process it started.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "support/https_server.hpp"
#include "support/process_tree.hpp"
#include "support/sandbox.hpp"
#include "support/xvfb.hpp"

namespace {

namespace fs = std::filesystem;
using wyvern::test::ProcessTree;
using wyvern::test::Sandbox;

constexpr const char* kCommands =
    "commands: release (publish a newer launcher build) · pack (publish the next pack revision) ·\n"
    "          down / up (the pack host) · game (start or stop the fake game in Prism Launcher) · quit\n"
    "          (a line each, from standard input: the terminal, a pipe, a FIFO or a file)\n";

struct Arguments {
    std::optional<fs::path> launcher;
    bool release = false;
    bool xvfb = false;
    std::chrono::seconds game_seconds{20};
};

[[noreturn]] void usage(int code) {
    std::fputs("usage: wyvern-sandbox [--launcher PATH [--xvfb]] [--release] [--game-seconds N]\n"
               "  --launcher PATH     run this sandbox build of the launcher in the sandbox\n"
               "  --xvfb              run it on an X server of its own (no desktop needed)\n"
               "  --release           publish a newer launcher build at once (needs --launcher)\n"
               "  --game-seconds N    how long the fake game runs after each start in Prism Launcher\n"
               "                      (default 20; 0: only through the 'game' command)\n"
               "Commands are read a line each from standard input, whatever it is: the terminal, a\n"
               "pipe (echo release | wyvern-sandbox ...), a FIFO or a file. 'quit' ends the sandbox;\n"
               "the end of the input does not.\n",
               code == 0 ? stdout : stderr);
    std::exit(code);
}

Arguments parse(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--launcher" && i + 1 < argc) {
            args.launcher = fs::absolute(argv[++i]);
        } else if (a == "--xvfb") {
            args.xvfb = true;
        } else if (a == "--release") {
            args.release = true;
        } else if (a == "--game-seconds" && i + 1 < argc) {
            args.game_seconds = std::chrono::seconds(std::atoi(argv[++i]));
        } else if (a == "--help" || a == "-h") {
            usage(0);
        } else {
            usage(2);
        }
    }
    if ((args.release || args.xvfb) && !args.launcher) usage(2);
    return args;
}

// The desktop's variables a window needs, taken over from this process.
std::map<std::string, std::string> display_environment() {
    std::map<std::string, std::string> env;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(name)) env[name] = value;
    // The launcher gets its own HOME; the X authority file stays the user's.
    if (!env.contains("XAUTHORITY"))
        if (const char* home = std::getenv("HOME"); home && fs::exists(fs::path(home) / ".Xauthority"))
            env["XAUTHORITY"] = (fs::path(home) / ".Xauthority").string();
    return env;
}

// Runs one command line from standard input; false to end.
bool run_command(const std::string& line, Sandbox& sandbox, bool can_release) {
    try {
        if (line == "release") {
            if (!can_release) {
                std::cout << "no launcher build given (--launcher)\n";
            } else {
                sandbox.publish_release();
                std::cout << "release " << sandbox.next_version()
                          << " published: the launcher finds it at its next check (start, sync, retry)\n";
            }
        } else if (line == "pack") {
            sandbox.publish_next_pack();
            std::cout << "pack revision " << sandbox.pack().manifest["revision"] << " published\n";
        } else if (line == "down" || line == "up") {
            sandbox.set_pack_host_down(line == "down");
            std::cout << "pack host " << line << "\n";
        } else if (line == "game") {
            if (sandbox.game_running()) {
                sandbox.stop_game();
                std::cout << "the fake game ended\n";
            } else {
                sandbox.start_game(sandbox.prism_game_dir());
                std::cout << "the fake game runs in " << sandbox.prism_game_dir().string() << "\n";
            }
        } else if (line == "quit" || line == "exit") {
            return false;
        } else if (!line.empty()) {
            std::cout << kCommands;
        }
    } catch (const std::exception& e) {
        std::cout << "failed: " << e.what() << "\n";
    }
    std::cout.flush();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments args = parse(argc, argv);
    wyvern::test::HttpsServer::use_ca(WYVERN_SANDBOX_CA_FILE, WYVERN_SANDBOX_CA_KEY);

    // Signals are read from a descriptor, so Ctrl-C ends the loop below and the clean-up runs.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&signals, s);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signal_fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (signal_fd < 0) {
        std::perror("signalfd");
        return 1;
    }

    int code = 0;
    try {
        wyvern::test::SandboxOptions options;
        if (args.launcher) options.release_build = *args.launcher;
        options.game_seconds = args.game_seconds;
        Sandbox sandbox(options);
        // Declared after the sandbox, so its processes end before the home goes.
        ProcessTree tree;
        if (args.release) sandbox.publish_release();
        std::cout << "Wyvernholme sandbox\n" << sandbox.describe();

        std::optional<wyvern::test::Xvfb> xvfb;
        std::optional<pid_t> launcher;
        if (args.launcher) {
            auto display = display_environment();
            if (args.xvfb) {
                xvfb.emplace(tree, sandbox.home() / "xvfb.log");
                display = {{"DISPLAY", xvfb->display()}, {"QT_QPA_PLATFORM", "xcb"}};
                std::cout << "X server          " << xvfb->display() << " (Xvfb)\n";
            }
            sandbox.install_launcher(*args.launcher);
            launcher = tree.spawn(sandbox.launcher_path(), {}, sandbox.environment(display));
            std::cout << "launcher          " << sandbox.launcher_path().string() << " (pid " << *launcher << ")\n";
        }
        std::cout << kCommands << "Ctrl-C ends the sandbox and removes the home.\n";
        std::cout.flush();

        // Standard input may be anything that reads; its end only stops the reading. A FIFO
        // ends each time a writer lets go ("echo release > fifo"): holding a writing end of our
        // own keeps it open for the next one.
        bool read_input = true;
        wyvern::platform::FileHandle keep_fifo_open;
        if (struct stat st {}; ::fstat(0, &st) == 0 && S_ISFIFO(st.st_mode))
            keep_fifo_open = wyvern::platform::FileHandle(::open("/proc/self/fd/0", O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        std::string pending;
        bool launcher_reported = false;
        for (bool running = true; running;) {
            pollfd fds[2] = {{signal_fd, POLLIN, 0}, {read_input ? 0 : -1, POLLIN, 0}};
            if (::poll(fds, 2, 500) < 0 && errno != EINTR) break;
            if (fds[0].revents & POLLIN) {
                signalfd_siginfo info{};
                if (::read(signal_fd, &info, sizeof info) == sizeof info && info.ssi_signo != SIGCHLD) {
                    std::cout << "\nending the sandbox\n";
                    break;
                }
            }
            if (fds[1].revents & POLLNVAL) read_input = false;  // no standard input at all
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[256];
                ssize_t n = ::read(0, buffer, sizeof buffer);
                if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) read_input = false;
                if (n > 0) pending.append(buffer, static_cast<std::size_t>(n));
                // A last line without its line break still counts.
                if (!read_input && !pending.empty() && !pending.ends_with('\n')) pending += '\n';
                for (std::size_t end; running && (end = pending.find('\n')) != std::string::npos;) {
                    running = run_command(pending.substr(0, end), sandbox, args.launcher.has_value());
                    pending.erase(0, end + 1);
                }
            }
            // End once the launcher and everything it started (a restarted build, the delayed
            // self-delete) have ended.
            tree.reap();
            if (launcher && !launcher_reported)
                if (auto exit_code = tree.exit_code(*launcher)) {
                    std::cout << "the launcher (pid " << *launcher << ") ended with exit code " << *exit_code << "\n";
                    launcher_reported = true;
                }
            auto left = tree.descendants();
            if (xvfb) std::erase(left, xvfb->pid());
            if (launcher_reported && left.empty()) {
                std::cout << "the launcher and everything it started have ended\n";
                running = false;
            }
            std::cout.flush();
        }
        tree.end_all(xvfb ? std::vector<pid_t>{xvfb->pid()} : std::vector<pid_t>{});
        xvfb.reset();
    } catch (const std::exception& e) {
        std::cerr << "wyvern-sandbox: " << e.what() << "\n";
        code = 1;
    }
    std::cout << "sandbox removed\n";
    return code;
}
