/*
 * Wraps one Xlib connection so tests can act as a user and read what a window shows. The
 * constructor opens the display, swaps Xlib's error handler for one that ignores every error, and
 * requires XTEST; the destructor closes the connection. Each input or window method queues its
 * requests and then calls XSync, so the X server has processed them before the method returns and
 * the next step sees their effect. windows_titled scans the root's children, and capture turns a
 * window's pixels into a QImage.
 */
#include "e2e/x_client.hpp"

#include <stdexcept>

// After Qt: the X headers define macros (None, Status, Bool) that Qt's headers also use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace wyvern::e2e {
namespace {

// The header keeps the connection as void*, so every method casts it back to Display* through this
// helper.
Display* dpy(void* d) { return static_cast<Display*>(d); }

// A window that is gone is the test's business, not a reason for Xlib to end the process.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

XClient::XClient(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) throw std::runtime_error("cannot open X display " + display);
    // The Xlib error handler applies to the whole process, so a request on a vanished window
    // returns quietly instead of ending the test run.
    XSetErrorHandler(&ignore_errors);
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(dpy(display_), &event_base, &error_base, &major, &minor))
        throw std::runtime_error("the X server has no XTEST extension");
}

XClient::~XClient() { XCloseDisplay(dpy(display_)); }

void XClient::move_pointer(unsigned long window, int x, int y) {
    Display* d = dpy(display_);
    int root_x = 0, root_y = 0;
    Window child = 0;
    // Converts window coordinates to root coordinates: a window at (100, 50) on the root with x =
    // 10, y = 20 gives (110, 70). If the call fails, the pointer goes to the zero-initialised (0,
    // 0).
    XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), root_x, root_y, CurrentTime);
    XSync(d, False);
}

void XClient::press_and_release() {
    Display* d = dpy(display_);
    // Button 1 is pressed and released at once, wherever the pointer is now, so move_pointer must
    // come first.
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

void XClient::wheel(bool down) {
    Display* d = dpy(display_);
    // Buttons 4 and 5 are the X convention for one wheel notch up and down.
    const unsigned button = down ? 5 : 4;
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XSync(d, False);
}

void XClient::resize(unsigned long window, int width, int height) {
    Display* d = dpy(display_);
    XResizeWindow(d, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(d, False);
}

void XClient::request_close(unsigned long window) {
    Display* d = dpy(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    // A WM_PROTOCOLS client message carrying WM_DELETE_WINDOW only asks the window to close; the
    // application decides. With False, XInternAtom creates either atom if the server lacks it.
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &event);
    XSync(d, False);
}

std::vector<unsigned long> XClient::windows_titled(const std::string& title) {
    Display* d = dpy(display_);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<unsigned long> out;
    // Only direct children of the root are examined, so a window nested inside another is not
    // found. They come in XQueryTree's stacking order, bottom first.
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        char* name = nullptr;
        // A window must be viewable and have a WM_NAME; a window with no name leaves name null and
        // is skipped.
        if (XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable &&
            XFetchName(d, children[i], &name) && name) {
            if (title == name) out.push_back(children[i]);
        }
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return out;
}

QImage XClient::capture(unsigned long window) {
    Display* d = dpy(display_);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, window, &attributes)) throw std::runtime_error("no such window");
    XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) throw std::runtime_error("cannot read the window's pixels");
    QImage out(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < attributes.width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            // The fixed shifts of 16 and 8 pick the right channels when the visual's masks are
            // 0xff0000, 0x00ff00 and 0x0000ff: pixel 0x336699 becomes red 0x33, green 0x66, blue
            // 0x99.
            line[x] = qRgb(static_cast<int>((pixel & image->red_mask) >> 16),
                           static_cast<int>((pixel & image->green_mask) >> 8),
                           static_cast<int>(pixel & image->blue_mask));
        }
    }
    XDestroyImage(image);
    return out;
}

}  // namespace wyvern::e2e
