// Drives the Windows host's pointer test window (kit_win32_input.exe under Wine, on the X
// server DISPLAY names) with the XTEST extension, as a user's mouse would: a hover and a
// click on its button (with the hand cursor and the tooltip on the way), a wheel notch over
// its list; each must reach its handler. With a
// folder as third argument, a picture of the screen is kept there.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include <QImage>

#include "e2e/x_client.hpp"

#include <X11/Xlib.h>

namespace {

pid_t child = -1;
FILE* from_child = nullptr;

// The next line the window writes, within the time given; empty when none came.
std::string next_line(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string line;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fileno(from_child), POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char c;
        if (read(fileno(from_child), &c, 1) != 1) return {};
        if (c == '\n') return line;
        if (c != '\r') line += c;
    }
    return {};
}

// Waits for a line starting with `want`, passing others by.
std::string expect(const std::string& want, int seconds) {
    for (;;) {
        std::string line = next_line(seconds);
        if (line.empty()) {
            std::fprintf(stderr, "FAILED: no \"%s\" from the window\n", want.c_str());
            return {};
        }
        std::printf("window: %s\n", line.c_str());
        if (line.rfind(want, 0) == 0) return line;
    }
}

int fail_end() {
    if (child > 0) kill(child, SIGKILL);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || !std::getenv("DISPLAY")) {
        std::fprintf(stderr, "usage: DISPLAY=:N %s WINE EXE [PICTURE_FOLDER]\n", argv[0]);
        return 2;
    }
    int fds[2];
    if (pipe(fds) != 0) return 1;
    child = fork();
    if (child == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execl(argv[1], argv[1], argv[2], static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    from_child = fdopen(fds[0], "r");

    std::string ready = expect("ready", 180);
    if (ready.empty()) return fail_end();
    int tx, ty, lx, ly;
    std::istringstream(ready.substr(6)) >> tx >> ty >> lx >> ly;

    const std::string display = std::getenv("DISPLAY");
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return fail_end();
    const unsigned long root = DefaultRootWindow(d);
    wyvern::e2e::XClient x(display);
    x.move_pointer(root, tx, ty);
    if (expect("hovered target", 30).empty() || expect("tooltip shown, cursor hand", 30).empty()) return fail_end();
    // The window repaints after it has told of each change.
    auto keep_picture = [&](const char* name) {
        if (argc <= 3) return;
        usleep(500000);
        x.capture(root).save(QString::fromStdString(std::string(argv[3]) + "/" + name));
    };
    keep_picture("input-window.png");
    x.press_and_release();
    if (expect("clicked target", 30).empty()) return fail_end();
    x.move_pointer(root, lx, ly);
    x.wheel(true);
    if (expect("scrolled list", 30).empty()) return fail_end();
    keep_picture("input-window-after.png");
    XCloseDisplay(d);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "FAILED: the window ended with status %d\n", status);
        return 1;
    }
    std::printf("the hover, the tooltip, the click and the wheel reached their handlers\n");
    return 0;
}
