#pragma once

#include "app/launcher.hpp"

namespace wyvern::app {

// The chosen prismlauncher.exe (or a folder holding it) becomes `prism_exe`, Prism Launcher
// the preferred bridge; the bridges are detected again.
void apply_prism_exe_choice(Launcher& view, const fs::path& path, const ContextPtr& context);
// The chosen Prism data folder (its "instances" folder counts as the folder above it) becomes
// `prism_data_dir`, Prism Launcher the preferred bridge; the bridges are detected again.
void apply_prism_data_dir_choice(Launcher& view, const fs::path& path, const ContextPtr& context);

}  // namespace wyvern::app
