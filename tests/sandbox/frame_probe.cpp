// The sandbox build's window seen from outside. After each frame the window paints, its
// element tree goes to "sandbox-frame.json" in the data folder: every element with an id, its
// visible box in window coordinates, its texts, whether it has a click handler and how far it
// is scrolled, with the
// hovered elements, the native window and the process, and what the layout check finds
// covered, cut or wrapped. The end-to-end suite finds there the
// boxes it clicks with real pointer events and reads the status line. Only the sandbox build
// links this file; it hooks in through the application's event filter, not through our code.
#include <unistd.h>

#include <optional>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "main/startup.hpp"
#include "platform/temp_file.hpp"
#include "support/layout_audit.hpp"
#include "kit/qt/window.hpp"

namespace {

using wyvern::kit::Element;
using wyvern::kit::LayoutTree;
using wyvern::kit::RectF;
using wyvern::kit::qt::Window;

constexpr const char* kDumpName = "sandbox-frame.json";

void collect_texts(const LayoutTree& tree, int index, nlohmann::json& out) {
    const auto& node = tree.nodes[static_cast<std::size_t>(index)];
    if (node.element->kind() == Element::Kind::Text) out.push_back(node.element->content());
    for (int child : node.children) collect_texts(tree, child, out);
}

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
            if (window) write(*window);
        });
        return false;
    }

private:
    void write(Window& window) {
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
        nlohmann::json dump = {{"pid", ::getpid()},
                               {"sequence", ++sequence_},
                               {"window", static_cast<std::uint64_t>(window.winId())},
                               {"width", window.width()},
                               {"height", window.height()},
                               {"hovered", window.hovered_keys()},
                               {"elements", std::move(elements)},
                               {"faults", wyvern::test::audit_layout(tree)}};
        (void)wyvern::platform::write_file_atomic(*data_dir_ / kDumpName, dump.dump());
    }

    bool scheduled_ = false;
    std::uint64_t sequence_ = 0;
    std::optional<std::filesystem::path> data_dir_;
};

void install_frame_probe() {
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(new FrameProbe(app));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(install_frame_probe)
