#include "main/startup.hpp"

#include <chrono>
#include <cstdio>

#include "main/apply_update.hpp"
#include "pack/refresh.hpp"
#include "platform/platform.hpp"
#include "platform/text.hpp"

namespace wyvern::main {
namespace fs = std::filesystem;
using platform::platform;

Result<fs::path> resolve_data_dir() {
    auto base = platform().env("LOCALAPPDATA");
    if (!base) return fail("Windows no indicó LOCALAPPDATA");
    auto dir = platform::path_from_utf8(*base) / kDataFolderName;
    if (!dir.is_absolute()) return fail("La carpeta del launcher debe ser absoluta");
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail_io(ec);
    return dir;
}

bool after_update_flag(int argc, const char* const* argv) {
    return argc >= 2 && argv[1] != nullptr && std::string_view(argv[1]) == kAfterUpdateSwitch;
}

Result<InstanceLock> acquire_instance_lock(const fs::path& data_dir, bool after_update) {
    auto file = platform().open_lock_file(data_dir / "launcher.lock");
    if (!file) return fail(file.error());
    const auto deadline = platform().now() + std::chrono::seconds(15);
    for (;;) {
        // Failing returns close the file with it.
        auto attempt = platform().try_lock_exclusive(*file);
        if (!attempt) return fail(attempt.error());
        if (*attempt == platform::LockAttempt::acquired) return InstanceLock(std::move(*file));
        if (!after_update || platform().now() >= deadline) return fail("Wyvernholme Launcher ya está abierto");
        platform().sleep_for(std::chrono::milliseconds(100));
    }
}

namespace {

int fatal(const Error& error) {
    auto text = error.one_line();
    // Without a standard error stream (the usual case for a windowed program) this does nothing.
    std::fputs((text + "\n").c_str(), stderr);
    std::fflush(stderr);
    platform().show_fatal_error(text);
    return 1;
}

}  // namespace

int run_startup(int argc, const char* const* argv, const RunApplication& run_application) {
    auto data_dir = resolve_data_dir();
    if (!data_dir) return fatal(data_dir.error());
    const bool after_update = after_update_flag(argc, argv);
    auto lock = acquire_instance_lock(*data_dir, after_update);
    if (!lock) return fatal(lock.error());
    // Only the lock holder installs updates: what is beside the executable now is left over.
    platform().remove_stale_update_files();

    std::optional<records::Pack> pack;
    if (auto cached = pack::load_cached_pack(*data_dir); cached) pack = std::move(*cached);
    auto settings = records::load_settings_file(*data_dir);

    run_application(StartupData{std::move(*data_dir), std::move(pack), std::move(settings), std::move(*lock)});
    // The window may have been closed while an update was being copied in.
    finish_update_install();
    return 0;
}

}  // namespace wyvern::main
