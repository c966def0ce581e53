/*
 * Lets a UI ask the user for files or folders through the system's open dialog without blocking
 * the handler that asked. prompt_for_paths posts the work to the foreground executor. The posted
 * task checks the shared alive flag before opening the dialog and again before answering, so a
 * prompter destroyed meanwhile gets no callback. show_path_dialog does the blocking part: it
 * initialises COM for the thread, sets up and shows the dialog, and turns a cancel into an empty
 * optional, a failure into an error, and a choice into a list of paths.
 */
#include "kit/win32/path_prompt.hpp"

#include <shobjidl.h>

#include "kit/win32/com.hpp"

namespace wyvern::kit::win32 {


PathPrompter::PathPrompter(HWND owner, Executor& foreground) : owner_(owner), foreground_(foreground) {}

// Queued tasks hold their own copy of the shared flag and may outlive the prompter, so clearing it
// here is what silences them.
PathPrompter::~PathPrompter() { *alive_ = false; }

void PathPrompter::prompt_for_paths(const PathPromptOptions& options, PathPromptCallback answer) {
    // Captures the owner handle and the flag by value rather than this, so the task never reads
    // the prompter's members after it is gone.
    foreground_.post([alive = alive_, owner = owner_, options, answer = std::move(answer)] {
        if (!*alive) return;
        PathPromptAnswer result = show_path_dialog(owner, options);
        // Checked again after the modal dialog returns, since the prompter may have been destroyed
        // while it was open.
        if (*alive) answer(std::move(result));
    });
}

namespace {
// Appends the HRESULT as eight hex digits, e.g. E_FAIL gives "... (0x80004005)".
std::unexpected<platform::Error> failed(const char* what, HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return fail(std::string(what) + " (" + code + ")");
}
}  // namespace

PathPromptAnswer show_path_dialog(HWND owner, const PathPromptOptions& options) {
    // A failed call leaves COM as it was, so Uninit balances only a successful one, S_FALSE
    // included.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    struct Uninit {
        bool on;
        ~Uninit() {
            if (on) CoUninitialize();
        }
    } uninit{SUCCEEDED(init)};
    Com<IFileOpenDialog> dialog;
    HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFileOpenDialog),
                                  reinterpret_cast<void**>(dialog.put()));
    if (FAILED(hr)) return failed("the file dialog cannot be opened", hr);
    FILEOPENDIALOGOPTIONS flags = 0;
    dialog->GetOptions(&flags);
    flags |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
    // Folders alone make a folder prompt; the dialog cannot offer files and folders at once.
    if (options.directories && !options.files) flags |= FOS_PICKFOLDERS;
    else flags |= FOS_FILEMUSTEXIST;
    if (options.multiple) flags |= FOS_ALLOWMULTISELECT;
    dialog->SetOptions(flags);
    if (!options.prompt.empty()) dialog->SetOkButtonLabel(widen(options.prompt).c_str());
    hr = dialog->Show(owner);
    // Cancelling is not an error: the answer is an empty optional, while a confirmed choice is an
    // optional holding the paths.
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::vector<std::filesystem::path>>();
    if (FAILED(hr)) return failed("the file dialog failed", hr);
    Com<IShellItemArray> items;
    hr = dialog->GetResults(items.put());
    if (FAILED(hr)) return failed("the file dialog gave no answer", hr);
    DWORD count = 0;
    items->GetCount(&count);
    std::vector<std::filesystem::path> paths;
    for (DWORD i = 0; i < count; ++i) {
        Com<IShellItem> item;
        wchar_t* name = nullptr;
        // An item that cannot be read or has no file-system path is skipped rather than failing
        // the whole answer.
        if (FAILED(items->GetItemAt(i, item.put())) || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name))) continue;
        paths.emplace_back(name);
        // The name was allocated by the shell and is freed once it has been copied into the path.
        CoTaskMemFree(name);
    }
    return std::optional<std::vector<std::filesystem::path>>(std::move(paths));
}

}  // namespace wyvern::kit::win32
