#include "kit/asset_source.hpp"

#include <mutex>

namespace wyvern::kit {

namespace {
std::mutex asset_mutex;
std::shared_ptr<const AssetSource> asset_source;
}  // namespace

void install_asset_source(std::shared_ptr<const AssetSource> source) {
    std::lock_guard lock(asset_mutex);
    asset_source = std::move(source);
}

std::shared_ptr<const AssetSource> installed_asset_source() {
    std::lock_guard lock(asset_mutex);
    return asset_source;
}

}  // namespace wyvern::kit
