/*
 * Hosts a view tree in a native top-level window: it creates the window, routes Win32 messages to
 * the state object and paints frames with Direct2D. proc finds the Window through the pointer
 * stored in GWLP_USERDATA at WM_NCCREATE and forwards messages to handle. handle converts pointer
 * positions from device pixels to logical units by dividing by scale_, and returns nullopt for
 * messages left to DefWindowProc. The render target is made on the first paint and dropped when
 * the device is lost or the window is destroyed. run_message_loop dispatches the messages of
 * windows made on the calling thread.
 */
#include "kit/win32/window.hpp"

#include <algorithm>
#include <stdexcept>

#include <windowsx.h>

namespace wyvern::kit::win32 {


namespace {
constexpr const wchar_t* window_class = L"WyvernWindow";
constexpr UINT_PTR tooltip_timer_id = 1;
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW;

// Trailing newlines and full stops are trimmed, so the message fits inside a longer sentence; when
// the system has no text, the result is "error N".
std::string system_message(DWORD code) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = text ? narrow(text) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
    return out;
}

// The outer size of a client area of `w` x `h` device pixels.
SIZE outer_size(int w, int h, UINT dpi) {
    RECT r{0, 0, w, h};
    // Adds the frame and caption for the given DPI, for a window with no menu and no extended
    // style.
    AdjustWindowRectExForDpi(&r, window_style, FALSE, 0, dpi);
    return {r.right - r.left, r.bottom - r.top};
}

// A single process-wide observer, called after every WM_PAINT of any window; on_every_paint
// replaces it.
std::function<void(Window&)>& paint_observer() {
    static std::function<void(Window&)> observer;
    return observer;
}

// Pointer gives the hand cursor; any other value gives the arrow.
HCURSOR cursor_of(Cursor cursor) { return LoadCursorW(nullptr, cursor == Cursor::Pointer ? IDC_HAND : IDC_ARROW); }
}  // namespace

void on_every_paint(std::function<void(Window&)> observer) { paint_observer() = std::move(observer); }

void enable_per_monitor_dpi() { SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2); }

Window::Window(std::shared_ptr<View> root, const WindowOptions& options) : options_(options), state_(*this, std::move(root)) {
    // The class is registered once, on the first construction; if that fails, this and every later
    // construction throws.
    static const ATOM registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = &Window::proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
        wc.lpszClassName = window_class;
        return RegisterClassExW(&wc);
    }();
    if (!registered) throw std::runtime_error(system_message(GetLastError()));
    // Passing this lets proc bind the window to the object during WM_NCCREATE, before
    // CreateWindowExW returns.
    hwnd_ = CreateWindowExW(0, window_class, options_.title.c_str(), window_style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!hwnd_) throw std::runtime_error(system_message(GetLastError()));
    // Centred on the primary display at its scale; a display smaller than the window clamps it.
    const UINT dpi = GetDpiForWindow(hwnd_);
    // Logical units are 1/96 inch; e.g. 144 dpi gives a scale of 1.5.
    scale_ = static_cast<float>(dpi) / 96.0f;
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // Options are in logical units; e.g. 800x600 at scale 1.5 is a 1200x900 client area, which the
    // frame then enlarges.
    SIZE outer = outer_size(static_cast<int>(options_.width * scale_), static_cast<int>(options_.height * scale_), dpi);
    int x = 0, y = 0;
    if (GetMonitorInfoW(primary, &info)) {
        const RECT& work = info.rcWork;
        outer.cx = std::min<LONG>(outer.cx, work.right - work.left);
        outer.cy = std::min<LONG>(outer.cy, work.bottom - work.top);
        // Without monitor information the window stays at 0,0 with its unclamped size.
        x = work.left + (work.right - work.left - outer.cx) / 2;
        y = work.top + (work.bottom - work.top - outer.cy) / 2;
    }
    SetWindowPos(hwnd_, nullptr, x, y, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

Window::~Window() {
    if (hwnd_) {
        // Unbinding first sends the messages raised during DestroyWindow, WM_DESTROY included,
        // straight to DefWindowProc, so on_closed_ is not called from the destructor.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
}

void Window::show() {
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    SetForegroundWindow(hwnd_);
    UpdateWindow(hwnd_);
}

float Window::width() const {
    RECT r{};
    GetClientRect(hwnd_, &r);
    // Client size in logical units.
    return static_cast<float>(r.right - r.left) / scale_;
}

float Window::height() const {
    RECT r{};
    GetClientRect(hwnd_, &r);
    return static_cast<float>(r.bottom - r.top) / scale_;
}

void Window::schedule_paint() {
    // Only marks the window for a later WM_PAINT; the background is not erased, and nothing
    // happens once the window is gone.
    if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void Window::paint_now() {
    const Frame& frame = state_.frame();
    RECT rc{};
    GetClientRect(hwnd_, &rc);
    const D2D1_SIZE_U size = D2D1::SizeU(static_cast<UINT32>(rc.right - rc.left), static_cast<UINT32>(rc.bottom - rc.top));
    // The target is made on the first paint and again after a lost device, at the window's DPI, so
    // Direct2D draws in logical units.
    if (!target_) {
        const auto props = D2D1::RenderTargetProperties(D2D1_RENDER_TARGET_TYPE_DEFAULT,
                                                        D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE),
                                                        96.0f * scale_, 96.0f * scale_);
        if (FAILED(renderer_.d2d()->CreateHwndRenderTarget(props, D2D1::HwndRenderTargetProperties(hwnd_, size), target_.put())))
            return;
    } else if (target_->GetPixelSize().width != size.width || target_->GetPixelSize().height != size.height) {
        target_->Resize(size);
    }
    // Set on every paint because WM_DPICHANGED may change scale_ while a target already exists.
    target_->SetDpi(96.0f * scale_, 96.0f * scale_);
    target_->BeginDraw();
    target_->Clear(D2D1::ColorF(0, 0, 0, 1));
    renderer_.paint(target_.get(), frame);
    // The tooltip, when there is one, is painted over the frame.
    if (const Frame* tip = state_.tooltip_frame()) renderer_.paint(target_.get(), *tip);
    // A lost device is made again on the next paint.
    if (target_->EndDraw() == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) target_ = nullptr;
}

void Window::show_cursor(Cursor cursor) { SetCursor(cursor_of(cursor)); }

void Window::start_tooltip_timer(int ms) { SetTimer(hwnd_, tooltip_timer_id, static_cast<UINT>(ms), nullptr); }

void Window::stop_tooltip_timer() { KillTimer(hwnd_, tooltip_timer_id); }

// The system tells of the pointer leaving only when asked again after each leave.
void Window::track_leave() {
    // TrackMouseEvent's result is stored, so a failed request is tried again on the next move.
    if (tracking_leave_) return;
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd_, 0};
    tracking_leave_ = TrackMouseEvent(&track);
}

LRESULT CALLBACK Window::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // WM_NCCREATE comes during CreateWindowExW. Messages sent before it, such as WM_GETMINMAXINFO,
    // find no object and go to DefWindowProc.
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self)
        if (auto handled = self->handle(msg, wp, lp)) return *handled;
    return DefWindowProcW(hwnd, msg, wp, lp);
}

std::optional<LRESULT> Window::handle(UINT msg, WPARAM wp, LPARAM lp) {
    // Client coordinates in device pixels, turned into logical units; e.g. x = 300 at scale 1.5 is
    // 200.
    auto at = [&] { return std::make_pair(static_cast<float>(GET_X_LPARAM(lp)) / scale_, static_cast<float>(GET_Y_LPARAM(lp)) / scale_); };
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint validate the update region; without them WM_PAINT would keep
        // arriving.
        BeginPaint(hwnd_, &ps);
        paint_now();
        EndPaint(hwnd_, &ps);
        if (paint_observer()) paint_observer()(*this);
        return 0;
    }
    case WM_ERASEBKGND:
        // Reported as erased, so the system does not fill the background before Direct2D paints
        // it.
        return 1;
    case WM_SIZE:
        request_redraw();
        return 0;
    case WM_GETMINMAXINFO: {
        const UINT dpi = GetDpiForWindow(hwnd_);
        const float s = static_cast<float>(dpi) / 96.0f;
        // The minimum is given in logical units, converted at the window's current DPI and
        // enlarged by the frame.
        const SIZE min = outer_size(static_cast<int>(options_.min_width * s), static_cast<int>(options_.min_height * s), dpi);
        auto* info = reinterpret_cast<MINMAXINFO*>(lp);
        info->ptMinTrackSize = {min.cx, min.cy};
        return 0;
    }
    case WM_DPICHANGED: {
        // The new DPI is in HIWORD of wParam; the suggested rectangle is then applied as the
        // window's position and size.
        scale_ = static_cast<float>(HIWORD(wp)) / 96.0f;
        const RECT* suggested = reinterpret_cast<const RECT*>(lp);
        SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        request_redraw();
        return 0;
    }
    case WM_SETCURSOR:
        // Only over the client area does the cursor come from the state; over the frame the system
        // keeps its own cursors.
        if (LOWORD(lp) == HTCLIENT) {
            SetCursor(cursor_of(state_.cursor()));
            return TRUE;
        }
        break;
    case WM_MOUSEMOVE: {
        track_leave();
        auto [x, y] = at();
        state_.pointer_moved(x, y);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        // Capture keeps move and release messages coming while the button is held outside the
        // window.
        SetCapture(hwnd_);
        track_leave();
        auto [x, y] = at();
        state_.pressed(x, y);
        return 0;
    }
    case WM_LBUTTONUP: {
        ReleaseCapture();
        auto [x, y] = at();
        state_.released(x, y);
        return 0;
    }
    case WM_MOUSELEAVE:
        // Tracking ends with each WM_MOUSELEAVE, so the flag is cleared for track_leave to ask
        // again.
        tracking_leave_ = false;
        state_.pointer_left();
        return 0;
    case WM_MOUSEWHEEL: {
        // Wheel positions arrive in screen coordinates, unlike the other pointer messages.
        POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        ScreenToClient(hwnd_, &p);
        // A notch is 120 units and scrolls 48 px, as on the other host.
        const float up = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wp)) / WHEEL_DELTA * 48.0f;
        state_.wheel(static_cast<float>(p.x) / scale_, static_cast<float>(p.y) / scale_, up);
        return 0;
    }
    case WM_TIMER:
        if (wp == tooltip_timer_id) {
            state_.fire_tooltip_timer();
            return 0;
        }
        break;
    case WM_DESTROY: {
        // The object stops receiving messages, and a null hwnd_ makes schedule_paint and the
        // destructor do nothing.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        hwnd_ = nullptr;
        target_ = nullptr;
        // on_closed_ is copied first, so the observer may replace or clear it while it runs.
        if (auto observer = on_closed_) observer();
        return 0;
    }
    default:
        break;
    }
    return std::nullopt;
}

int run_message_loop() {
    MSG msg;
    // GetMessageW returns 0 on WM_QUIT and -1 on error, and either ends the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The code given to quit, carried in WM_QUIT's wParam.
    return static_cast<int>(msg.wParam);
}

// Posts WM_QUIT to the calling thread, which ends run_message_loop with this code.
void quit(int code) { PostQuitMessage(code); }

}  // namespace wyvern::kit::win32
