/*
 * Opens a QFileDialog for a PathPromptOptions request and returns at once; the chosen paths, or a
 * cancellation, reach the callback when the dialog finishes. The dialog is heap-allocated and
 * deletes itself on close. It shares the callback with its finished handler, which empties it so
 * that the answer goes out at most once.
 */
#include "kit/qt/path_prompt.hpp"

#include <memory>

#include <QFileDialog>

namespace wyvern::kit::qt {

void QtPathPrompter::prompt_for_paths(const PathPromptOptions& options, PathPromptCallback answer) {
    auto* dialog = new QFileDialog(parent_.data());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // A folder prompt only when folders are wanted and files are not; asking for both uses the
    // file modes.
    if (options.directories && !options.files) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    // Converted through UTF-16 so non-ASCII folder names keep their characters.
    if (options.start_folder) dialog->setDirectory(QString::fromStdU16String(options.start_folder->u16string()));
    if (!options.prompt.empty()) dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(options.prompt));
    // finished() may come more than once if the dialog is reused; the answer goes out once.
    auto pending = std::make_shared<PathPromptCallback>(std::move(answer));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, pending](int result) {
        // An emptied callback means the answer was already sent.
        if (!*pending) return;
        PathPromptCallback reply = std::move(*pending);
        *pending = nullptr;
        // Any result other than Accepted answers with an empty optional: a cancellation, not an
        // error.
        if (result != QDialog::Accepted) {
            reply(std::optional<std::vector<std::filesystem::path>>());
            return;
        }
        std::vector<std::filesystem::path> paths;
        for (const QString& file : dialog->selectedFiles()) paths.emplace_back(file.toStdU16String());
        reply(std::optional(std::move(paths)));
    });
    // open() shows the dialog window-modal and returns at once, unlike exec().
    dialog->open();
}

}  // namespace wyvern::kit::qt
