#pragma once

#include <string>
#include <vector>

#include <QImage>

namespace wyvern::e2e {

// A client of the X server that acts as the user: it moves the pointer and presses its button
// through the XTEST extension (the same input path as a real mouse), resizes a window, asks it
// to close as a window manager would (WM_DELETE_WINDOW) and reads its pixels. Windows are X
// window ids; points are in the window's own coordinates.
class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    void move_pointer(unsigned long window, int x, int y);
    void press_and_release();
    // One notch of the wheel, down or up, where the pointer is.
    void wheel(bool down);
    void resize(unsigned long window, int width, int height);
    void request_close(unsigned long window);
    // The mapped top-level windows of this title (WM_NAME), oldest first.
    std::vector<unsigned long> windows_titled(const std::string& title);
    // The window's pixels as they are on the screen now.
    QImage capture(unsigned long window);

private:
    void* display_ = nullptr;
};

}  // namespace wyvern::e2e
