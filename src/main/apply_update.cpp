#include "main/apply_update.hpp"

#include <string>

#include "main/startup.hpp"
#include "platform/platform.hpp"

namespace wyvern::main {

Result<> apply_update_and_restart(update::ReleaseUpdate update) {
    // Taken by value: the staged download is deleted when this returns, whatever the path.
    const auto& p = platform::platform();
    auto exe = p.current_exe();
    if (!exe) return fail(exe.error());
    if (auto r = p.replace_executable(update.download.path()); !r) return r;
    if (auto r = p.spawn_detached({exe->string(), {std::string(kAfterUpdateSwitch)}}); !r)
        return fail(r.error().context("La versión nueva quedó instalada. Vuelve a abrir el launcher"));
    return {};
}

}  // namespace wyvern::main
