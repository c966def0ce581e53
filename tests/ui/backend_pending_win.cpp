// The functions of the two back-end sources that do not compile for Windows yet (the pack
// manifest's refresh, Prism Launcher's instance files), which the view's code reaches only
// through a run: the window's pictures never call them. The build takes each half of this file
// only while its source is left out of the Windows build; a call ends the program loudly.
#include <cstdio>
#include <cstdlib>

#ifdef WYVERN_PENDING_PACK_REFRESH
#include "pack/refresh.hpp"
#endif
#ifdef WYVERN_PENDING_PRISM_INSTANCE_FILES
#include "prism/instance_files.hpp"
#endif

namespace {
[[noreturn]] void pending(const char* what) {
    std::fprintf(stderr, "%s is not built for Windows yet\n", what);
    std::abort();
}
}  // namespace

#ifdef WYVERN_PENDING_PACK_REFRESH
namespace wyvern::pack {
Result<std::optional<records::Pack>> load_cached_pack(const std::filesystem::path&) { pending("load_cached_pack"); }
Result<std::optional<records::Pack>> refresh_pack_manifest(const std::filesystem::path&) { pending("refresh_pack_manifest"); }
}  // namespace wyvern::pack
#endif

#ifdef WYVERN_PENDING_PRISM_INSTANCE_FILES
namespace wyvern::prism {
std::filesystem::path prism_instances_dir(const PrismInstall&) { pending("prism_instances_dir"); }
std::filesystem::path prism_instance_dir(const PrismInstall&, std::string_view) { pending("prism_instance_dir"); }
bool prism_instance_exists(const PrismInstall&, std::string_view) { pending("prism_instance_exists"); }
std::filesystem::path prism_latest_log_path(const PrismInstall&, std::string_view) { pending("prism_latest_log_path"); }
std::string build_jvm_properties(const std::optional<std::filesystem::path>&, const std::optional<std::string>&) {
    pending("build_jvm_properties");
}
Result<> install_prism_icon(const PrismInstall&) { pending("install_prism_icon"); }
bool holds_our_prism_instance(const std::filesystem::path&, std::string_view) { pending("holds_our_prism_instance"); }
Result<> write_prism_instance(const std::filesystem::path&, std::string_view, std::string_view, std::string_view,
                              const records::Settings&, const std::optional<std::filesystem::path>&,
                              const std::optional<std::string>&) {
    pending("write_prism_instance");
}
void poke_instances_folder(const std::filesystem::path&) { pending("poke_instances_folder"); }
}  // namespace wyvern::prism
#endif
