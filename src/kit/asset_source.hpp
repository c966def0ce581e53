#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wyvern::kit {

// Where image elements find their pictures by path (the application's asset source).
class AssetSource {
public:
    virtual ~AssetSource() = default;
    virtual std::optional<std::span<const std::uint8_t>> load_asset(std::string_view path) const = 0;
    virtual std::vector<std::string> list_assets(std::string_view path) const = 0;
};

// Installs the process-wide asset source (UI thread, before the first frame).
void install_asset_source(std::shared_ptr<const AssetSource> source);
std::shared_ptr<const AssetSource> installed_asset_source();

}  // namespace wyvern::kit
