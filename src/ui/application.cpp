#include "ui/application.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "app/launcher.hpp"
#include "ui/assets.hpp"
#include "kit/executor.hpp"
#include "kit/qt/executor.hpp"
#include "kit/qt/path_prompt.hpp"
#include "kit/qt/window.hpp"
#include "ui/application_parts.hpp"
#include "ui/render.hpp"

namespace wyvern::ui {

namespace {

// What the toolkit said while the display was being opened, oldest first.
std::vector<std::string>& display_messages() {
    static std::vector<std::string> messages;
    return messages;
}

// A text of the toolkit on one line: its lines trimmed and joined by a blank.
std::string folded(const QString& text) {
    std::string out;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) continue;
        if (!out.empty()) out += ' ';
        out += trimmed.toStdString();
    }
    return out;
}

// While the display opens, a display that cannot start makes the toolkit abort the process with
// text of its own. The window cannot be made then: say so on one line and end with code 0.
void on_display_message(QtMsgType type, const QMessageLogContext&, const QString& message) {
    std::string text = folded(message);
    if (type != QtFatalMsg) {
        if (!text.empty()) display_messages().push_back(std::move(text));
        return;
    }
    // The fatal text says what failed; the messages before it say why.
    std::optional<Error> error;
    for (auto& cause : display_messages()) error = error ? std::move(*error).context(std::move(cause)) : Error(std::move(cause));
    error = error ? std::move(*error).context(std::move(text)) : Error(std::move(text));
    const std::string line = kOpenFailure + error->one_line() + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(0);
}

QApplication& application() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
    static int argc = 1;
    static char name[] = "wyvernholme-launcher";
    static char* argv[] = {name, nullptr};
    const QtMessageHandler previous = qInstallMessageHandler(&on_display_message);
    // Never destroyed: jobs may still post to the UI thread while the process ends.
    static auto* app = new QApplication(argc, argv);
    qInstallMessageHandler(previous);
    // Warnings of a display that did open were only held back; they go out as the toolkit writes them.
    for (const auto& held : display_messages()) qWarning("%s", held.c_str());
    display_messages().clear();
    return *app;
}

void quit_when_no_windows() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible()) return;
    QCoreApplication::quit();
}

// The start callback: runs once, on the UI thread, once the run loop has started. Gives the
// run's context, or none when the window could not be made.
app::ContextPtr open_main_window(main::StartupData startup, std::shared_ptr<app::Services> services,
                                 const WindowFactory& factory) {
    QObject::connect(&application(), &QGuiApplication::lastWindowClosed, &application(), &quit_when_no_windows);

    auto root = std::make_shared<DeferredRoot>();
    auto window = factory(root);
    if (!window) {
        {
            // Releasing the start-up data closes "launcher.lock" before the line goes out.
            auto dropped = std::move(startup);
        }
        std::string line = kOpenFailure + window.error().one_line() + "\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        QCoreApplication::quit();
        return nullptr;
    }
    kit::qt::Window* shown = *window;

    app::Context host;
    host.services = std::move(services);
    host.foreground = std::make_shared<kit::qt::QtForegroundExecutor>();
    host.background = std::make_shared<kit::ThreadPoolExecutor>();
    host.prompter = std::make_shared<kit::qt::QtPathPrompter>(shown);
    host.request_redraw = [shown] { shown->request_redraw(); };
    host.quit = [] { QCoreApplication::quit(); };
    app::ContextPtr context = start_view(std::move(startup), std::move(host), *root);
    shown->request_redraw();
    shown->show();
    shown->activateWindow();
    return context;
}

}  // namespace

Result<kit::qt::Window*> create_main_window(std::shared_ptr<kit::View> root) {
    auto* window = new kit::qt::Window(std::move(root));
    window->setWindowTitle(QString::fromUtf8(kWindowTitle));
    window->setMinimumSize(kWindowMinWidth, kWindowMinHeight);
    std::optional<DisplayArea> display;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        display = DisplayArea{area.x(), area.y(), area.width(), area.height()};
    }
    Bounds bounds = initial_window_bounds(display);
    window->setGeometry(bounds.x, bounds.y, bounds.width, bounds.height);
    (void)window->winId();  // makes the native window now, so a failure shows before the view exists
    if (!window->windowHandle() || !window->windowHandle()->handle()) {
        delete window;
        return fail("El sistema no pudo crear la ventana");
    }
    return window;
}

void run_application(main::StartupData startup) {
    run_application(std::move(startup), app::make_production_services(), &create_main_window);
}

void run_application(main::StartupData startup, std::shared_ptr<app::Services> services, WindowFactory factory) {
    QApplication& app = application();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    kit::install_asset_source(std::make_shared<EmbeddedAssets>());
    auto pending = std::make_shared<std::optional<main::StartupData>>(std::move(startup));
    auto context = std::make_shared<app::ContextPtr>();
    QTimer::singleShot(0, &app,
                       [pending, context, services = std::move(services), factory = std::move(factory)]() mutable {
                           *context = open_main_window(std::move(**pending), std::move(services), factory);
                           pending->reset();
                       });
    app.exec();
    drop_staged_update(*context);
}

}  // namespace wyvern::ui
