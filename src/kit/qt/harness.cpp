/*
 * Test helpers that run the Qt host without a display. ensure_application makes one QApplication
 * for the process, and render_tree paints a lone element tree into an image. WindowDriver owns a
 * shown Window and feeds it synthetic move, press, release, wheel and leave events through
 * QCoreApplication::sendEvent, so the window's own handlers run synchronously. Id-based actions
 * first find a point with centre_of, which reads the window's current frame; they return false
 * when the element has no visible part.
 */
#include "kit/qt/harness.hpp"

#include <cstdlib>
#include <filesystem>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace wyvern::kit::qt::testing {

QApplication& ensure_application() {
    // Reuses a QApplication that already exists in the process.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
    // The overwrite flag 0 only fills in the platform when none is set; it must be set before the
    // QApplication below is constructed.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps references to argc and argv for its lifetime, so they are static.
    static int argc = 1;
    static char name[] = "wyvern-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down during static destruction crashes in its font cache.
    static auto* app = new QApplication(argc, argv);
    return *app;
}

QImage render_tree(Element root, int width, int height, QColor background) {
    ensure_application();
    Renderer renderer;
    return renderer.render_image(std::move(root), width, height, background);
}

bool save_png(const QImage& image, const std::string& path) {
    std::error_code ec;
    auto parent = std::filesystem::path(path).parent_path();
    // Any error is swallowed into ec; save then fails and the result is false.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    return image.save(QString::fromStdString(path), "PNG");
}

WindowDriver::WindowDriver(std::shared_ptr<View> root, int width, int height) {
    ensure_application();
    window_ = std::make_unique<Window>(std::move(root));
    window_->resize(width, height);
    window_->show();
}

WindowDriver::~WindowDriver() = default;

bool WindowDriver::centre_of(std::string_view id, QPointF& out) {
    const LayoutNode* n = frame().layout.find(id);
    if (!n) return false;
    // Cut to the ancestors' clip and to the window, so the point lands on a part that actually
    // shows.
    RectF r = n->box.intersected(n->clip).intersected({0, 0, static_cast<float>(window_->width()), static_cast<float>(window_->height())});
    if (r.empty()) return false;
    out = QPointF(r.x + r.w / 2, r.y + r.h / 2);
    return true;
}

bool WindowDriver::move_to(QPointF pos) {
    // The global position is mapped from the window's, so handlers reading either get a consistent
    // pointer.
    QMouseEvent ev(QEvent::MouseMove, pos, window_->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &ev);
    return true;
}

bool WindowDriver::hover(std::string_view id) {
    QPointF p;
    return centre_of(id, p) && move_to(p);
}

bool WindowDriver::click_at(QPointF pos) {
    // Moves first so the window's hover state matches the press point, as with a real pointer.
    move_to(pos);
    // The press reports the left button both as its cause and as held; the release below reports
    // no button held.
    QMouseEvent press(QEvent::MouseButtonPress, pos, window_->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, window_->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &release);
    return true;
}

bool WindowDriver::click(std::string_view id) {
    QPointF p;
    return centre_of(id, p) && click_at(p);
}

bool WindowDriver::wheel(std::string_view id, float pixels_down) {
    QPointF p;
    if (!centre_of(id, p)) return false;
    // Sent as a pixel delta with a zero angle delta. Qt counts positive y as up, hence the
    // negation; fractions of a pixel are truncated.
    QWheelEvent ev(p, window_->mapToGlobal(p), QPoint(0, static_cast<int>(-pixels_down)), QPoint(0, 0), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window_.get(), &ev);
    return true;
}

void WindowDriver::leave() {
    // Tells the window the pointer left it, without any move.
    QEvent ev(QEvent::Leave);
    QCoreApplication::sendEvent(window_.get(), &ev);
}

QImage WindowDriver::grab() {
    // Cleared to transparent first, so whatever the window does not paint stays transparent in the
    // grab.
    QImage img(window_->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    window_->render(&img);
    return img;
}

}  // namespace wyvern::kit::qt::testing
