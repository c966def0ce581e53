#include "app/pickers.hpp"

#include "app/handlers.hpp"
#include "platform/text.hpp"
#include "prism/host_paths.hpp"

namespace wyvern::app {
namespace {

using Apply = void (*)(Launcher&, const fs::path&, const ContextPtr&);

// Waits for the prompt's answer on the UI thread and applies its first path while the view
// lives. A cancelled, failed, empty or lost answer changes nothing and shows nothing.
void prompt_then_apply(const ContextPtr& context, kit::PathPromptOptions options, Apply apply) {
    std::weak_ptr<Context> weak_context = context;
    context->prompter->prompt_for_paths(options, [weak_context, apply](kit::PathPromptAnswer answer) {
        if (!answer || !answer->has_value() || (*answer)->empty()) return;
        auto ctx = weak_context.lock();
        if (!ctx) return;
        auto view = ctx->view.lock();
        if (!view) return;
        apply(*view, (*answer)->front(), ctx);
    });
}

// The rest of both choices: Prism Launcher preferred, saved, detected again, and the Info line
// unless the save failed (its error must stay in sight).
void link_prism(Launcher& view, const ContextPtr& context, std::string info) {
    view.settings.preferred_launcher = LauncherKind::Prism;
    const bool saved = save_settings(view, context);
    detect_again(view, context);
    if (saved) view.status = launch::Info{std::move(info)};
    context->request_redraw();
}

// The folder a picker opens in: the one its setting names (an executable's own folder), when
// that is there; else the user's home folder, never the program's working folder.
std::optional<fs::path> start_folder(const std::optional<std::string>& setting, const ContextPtr& context) {
    if (setting) {
        if (auto path = prism::host_path(platform::trim_ws(*setting))) {
            if (prism::names_folder(*path)) return path;
            if (prism::names_file(*path) && path->has_parent_path()) return path->parent_path();
        }
    }
    return context->services->home_folder();
}

}  // namespace

void on_locate_prism_exe(Launcher& view, const ContextPtr& context) {
    prompt_then_apply(context,
                      {.files = true,
                       .directories = false,
                       .multiple = false,
                       .prompt = std::string(tr(view.settings, "Selecciona prismlauncher.exe (en cualquier disco)",
                                                "Select prismlauncher.exe (on any drive)")),
                       .start_folder = start_folder(view.settings.prism_exe, context)},
                      &apply_prism_exe_choice);
}

void on_locate_prism_data(Launcher& view, const ContextPtr& context) {
    prompt_then_apply(context,
                      {.files = false,
                       .directories = true,
                       .multiple = false,
                       .prompt = std::string(tr(view.settings,
                                                "Selecciona la carpeta de datos de Prism (donde está instances/)",
                                                "Select Prism data folder (containing instances/)")),
                       .start_folder = start_folder(view.settings.prism_data_dir, context)},
                      &apply_prism_data_dir_choice);
}

void apply_prism_exe_choice(Launcher& view, const fs::path& path, const ContextPtr& context) {
    auto exe = context->services->accept_prism_exe(path);
    if (!exe) {
        view.status = launch::Error{std::string(
            tr(view.settings, "El archivo elegido no es prismlauncher.exe", "The selected file is not prismlauncher.exe"))};
        context->request_redraw();
        return;
    }
    view.settings.prism_exe = platform::utf8_of(*exe);
    link_prism(view, context,
               std::string(tr(view.settings, "Prism Launcher vinculado: ", "Prism Launcher linked: ")) + *view.settings.prism_exe);
}

void apply_prism_data_dir_choice(Launcher& view, const fs::path& path, const ContextPtr& context) {
    const fs::path folder = context->services->normalise_prism_data_dir(path);
    view.settings.prism_data_dir = platform::utf8_of(folder);
    link_prism(view, context,
               std::string(tr(view.settings, "Carpeta de datos de Prism: ", "Prism data folder: ")) + *view.settings.prism_data_dir);
}

}  // namespace wyvern::app
