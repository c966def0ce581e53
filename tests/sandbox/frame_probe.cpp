// The sandbox build's window seen from outside. After each frame the window paints, its
// element tree goes to "sandbox-frame.json" in the data folder: every element with an id, its
// visible box in window coordinates, its texts, whether it has a click handler and how far it
// is scrolled, with the hovered elements, the native window (on Windows under Wine, the X
// window Wine made for it) and the process, and what the layout check finds covered, cut or
// wrapped. The end-to-end suite finds there the boxes it clicks with real pointer events and
// reads the status line. Only the sandbox build links this file; it hooks in through the
// application's event filter (Qt) or the host's paint observer (Windows), not through our code.
#include <optional>

#include <nlohmann/json.hpp>

#include "main/startup.hpp"
#include "platform/temp_file.hpp"
#include "support/layout_audit.hpp"

#ifdef _WIN32
#include "kit/win32/window.hpp"
#else
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include "kit/qt/window.hpp"
#endif

namespace {

using wyvern::kit::Element;
using wyvern::kit::LayoutTree;
using wyvern::kit::RectF;

constexpr const char* kDumpName = "sandbox-frame.json";

void collect_texts(const LayoutTree& tree, int index, nlohmann::json& out) {
    const auto& node = tree.nodes[static_cast<std::size_t>(index)];
    if (node.element->kind() == Element::Kind::Text) out.push_back(node.element->content());
    for (int child : node.children) collect_texts(tree, child, out);
}

// Writes the frames of one process.
class FrameWriter {
public:
    template <class Window>
    void write(Window& window, std::uint64_t native_window, std::int64_t pid) {
        if (!data_dir_) {
            auto dir = wyvern::main::resolve_data_dir();
            if (!dir) return;
            data_dir_ = *dir;
        }
        const LayoutTree& tree = window.frame().layout;
        const RectF screen{0, 0, static_cast<float>(window.width()), static_cast<float>(window.height())};
        nlohmann::json elements = nlohmann::json::array();
        for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
            const auto& node = tree.nodes[i];
            if (node.id().empty()) continue;
            const RectF seen = node.box.intersected(node.clip).intersected(screen);
            nlohmann::json texts = nlohmann::json::array();
            collect_texts(tree, static_cast<int>(i), texts);
            elements.push_back({{"id", node.id()},
                                {"x", seen.x},
                                {"y", seen.y},
                                {"w", seen.empty() ? 0.0f : seen.w},
                                {"h", seen.empty() ? 0.0f : seen.h},
                                {"click", static_cast<bool>(node.element->click_handler())},
                                {"scroll", node.scroll_offset},
                                {"texts", std::move(texts)}});
        }
        nlohmann::json dump = {{"pid", pid},
                               {"sequence", ++sequence_},
                               {"window", native_window},
                               {"width", static_cast<int>(window.width())},
                               {"height", static_cast<int>(window.height())},
                               {"hovered", window.hovered_keys()},
                               {"elements", std::move(elements)},
                               {"faults", wyvern::test::audit_layout(tree)}};
        (void)wyvern::platform::write_file_atomic(*data_dir_ / kDumpName, dump.dump());
    }

private:
    std::uint64_t sequence_ = 0;
    std::optional<std::filesystem::path> data_dir_;
};

#ifdef _WIN32

using wyvern::kit::win32::Window;

// Wine keeps the X window it made for a window in this property of it.
std::uint64_t x_window_of(HWND hwnd) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(GetPropW(hwnd, L"__wine_x11_whole_window")));
}

[[maybe_unused]] const bool installed = [] {
    wyvern::kit::win32::on_every_paint([writer = std::make_shared<FrameWriter>()](Window& window) {
        writer->write(window, x_window_of(window.hwnd()), static_cast<std::int64_t>(GetCurrentProcessId()));
    });
    return true;
}();

}  // namespace

#else

using wyvern::kit::qt::Window;

class FrameProbe final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::Paint || scheduled_) return false;
        auto* window = dynamic_cast<Window*>(target);
        if (!window) return false;
        // Written once the paint is done, from the frame it painted.
        scheduled_ = true;
        QTimer::singleShot(0, this, [this, window = QPointer<Window>(window)] {
            scheduled_ = false;
            if (window) writer_.write(*window, static_cast<std::uint64_t>(window->winId()), ::getpid());
        });
        return false;
    }

private:
    bool scheduled_ = false;
    FrameWriter writer_;
};

void install_frame_probe() {
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(new FrameProbe(app));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(install_frame_probe)
#endif
