// The file and folder prompt through a real (offscreen) QFileDialog: its mode and confirm
// label, and the one answer it gives for a choice or a cancellation.
#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QSettings>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/write_guard.hpp"
#include "kit/qt/harness.hpp"
#include "kit/qt/path_prompt.hpp"

namespace wyvern::kit::qt {
namespace {

// Qt's own dialog keeps its history in the user's Qt settings: keep those out of the home folder.
void start() {
    testing::ensure_application();
    static test::TempDir settings;
    test::keep_until_exit(settings.path());
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QString::fromStdString(settings.path().string()));
}

// The dialog deletes itself once answered (its folder watcher thread with it).
void expect_gone(QPointer<QFileDialog> dialog) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

QFileDialog* open_dialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

struct Answers {
    int count = 0;
    std::optional<PathPromptAnswer> last;
    PathPromptCallback callback() {
        return [this](PathPromptAnswer a) {
            ++count;
            last = std::move(a);
        };
    }
};

TEST(QtPathPrompter, FolderPromptOpensInItsStartFolderAndAnswersOnceWithTheChosenFolder) {
    start();
    test::TempDir dir;
    std::filesystem::create_directories(dir / "instances");
    Answers answers;
    QtPathPrompter prompter;
    prompter.prompt_for_paths(
        {.files = false, .directories = true, .prompt = "Select Prism data folder", .start_folder = dir.path()},
        answers.callback());
    QFileDialog* dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->directory().absolutePath().toStdString(), std::filesystem::canonical(dir.path()).string());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Select Prism data folder");
    EXPECT_EQ(answers.count, 0);  // nothing until the user answers
    dialog->setDirectory(QString::fromStdString(dir.path().string()));
    dialog->selectFile(QString::fromStdString((dir / "instances").string()));
    static_cast<QDialog*>(dialog)->accept();  // as the confirm button does
    expect_gone(dialog);
    ASSERT_EQ(answers.count, 1);
    ASSERT_TRUE(answers.last->has_value());
    ASSERT_TRUE(answers.last->value().has_value());
    EXPECT_EQ(*answers.last->value(), std::vector<std::filesystem::path>{dir / "instances"});
}

TEST(QtPathPrompter, FilePromptCancelledAnswersNone) {
    start();
    Answers answers;
    QtPathPrompter prompter;
    prompter.prompt_for_paths({.files = true, .prompt = "Select prismlauncher.exe"}, answers.callback());
    QFileDialog* dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->reject();
    expect_gone(dialog);
    ASSERT_EQ(answers.count, 1);
    ASSERT_TRUE(answers.last->has_value());
    EXPECT_FALSE(answers.last->value().has_value());
}

}  // namespace
}  // namespace wyvern::kit::qt
