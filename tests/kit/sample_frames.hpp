#pragma once

// The frames both window hosts paint for the comparison of their pictures: the sample window
// in several states, and a panel of what the painter must get right (mitred borders,
// gradients, groups at an opacity, pictures in both formats), all measured with the committed
// test font. Their pictures come from an asset folder the Qt side writes.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kit/asset_source.hpp"
#include "kit/element.hpp"
#include "kit/sample_window.hpp"

namespace wyvern::kit::frames {

inline constexpr const char* test_font = "WyvernBox";

struct SampleFrame {
    const char* name;
    int width, height;
    std::function<Element()> make;
    std::set<std::string> hovered;
    std::map<std::string, float> scroll;
    float scale = 1;  // device pixels per logical pixel
};

inline Element effects() {
    Element mitred = Element::box().size(px(60)).styled([](Style& s) {
        s.border_width = {10, 20, 10, 5};
        s.border_color = {rgb(0xFF0000), rgb(0x008000), rgb(0x0000FF), rgb(0xFFFF00)};
    });
    Element translucent = Element::box().size(px(60)).border(10, rgba(0xFFFFFF, 128)).bg(
        Gradient{180, {{0, rgb(0xFF0000)}, {1, rgb(0x0000FF)}}});
    Element up = Element::box().w(px(20)).h(px(60)).bg(Gradient{0, {{0, rgba(0x000000, 0)}, {1, rgb(0x00FF00)}}});
    Element group = Element::box()
                        .relative()
                        .size(px(60))
                        .with_opacity(0.5f)
                        .child(Element::box().absolute().left(0).top(0).size(px(40)).bg(0xFFFFFF))
                        .child(Element::box().absolute().left(20).top(20).size(px(40)).bg(0xFFFFFF));
    Element nested = Element::box().size(px(40)).with_opacity(0.5f).pad(5).child(
        Element::box().size(px(30)).with_opacity(0.5f).bg(0xFFFFFF).overflow_hidden().child(
            Element::box().size(px(60)).bg(0xFF0000)));
    Element pictures = Element::box()
                           .flex_row()
                           .gap_px(10)
                           .child(Element::image("logo.png").w(px(120)).h(px(60)).fit(ObjectFit::Contain).bg(0x303030))
                           .child(Element::image("icons/prism.png").size(px(60)).fit(ObjectFit::Cover))
                           .child(Element::image("icons/smp.png").size(px(20)));
    return Element::box()
        .w_full()
        .h_full()
        .font(test_font)
        .text_colour(0xF2F2F2)
        .pad(10)
        .flex_col()
        .gap_px(10)
        .child(Element::box().flex_row().gap_px(10).child(std::move(mitred)).child(std::move(translucent)).child(std::move(up))
                   .child(std::move(group)).child(std::move(nested)))
        .child(std::move(pictures))
        .child(Element::box().text_size(14).child_text("Text at 14 px, then bold:").child(
            Element::box().bold().text_size(14).child_text("PLAY")));
}

inline std::vector<SampleFrame> all() {
    return {
        {"window_hero", 1100, 640, [] { return sample::window(0, 6, test_font); }, {}, {}},
        {"window_settings", 1100, 640, [] { return sample::window(1, 6, test_font); }, {}, {}},
        {"window_settings_small", 880, 560, [] { return sample::window(1, 2, test_font); }, {}, {}},
        // Hovered tab and button, the settings scrolled part way.
        {"window_settings_hover_scrolled", 1100, 640, [] { return sample::window(1, 6, test_font); },
         {"tab-2", "repair"}, {{"settings-scroll", 120}}},
        {"effects", 400, 200, [] { return effects(); }, {}, {}},
        // On a display at twice the density, half pixels are whole.
        {"effects_x2", 400, 200, [] { return effects(); }, {}, {}, 2},
        {"window_settings_small_x1_5", 880, 560, [] { return sample::window(1, 2, test_font); }, {}, {}, 1.5f},
    };
}

// The pictures the frames name, read from a folder.
class FolderAssets final : public AssetSource {
public:
    explicit FolderAssets(std::filesystem::path root) : root_(std::move(root)) {}
    std::optional<std::span<const std::uint8_t>> load_asset(std::string_view path) const override {
        auto found = cache_.find(std::string(path));
        if (found == cache_.end()) {
            std::ifstream in(root_ / std::string(path), std::ios::binary);
            if (!in) return std::nullopt;
            std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            found = cache_.emplace(std::string(path), std::move(bytes)).first;
        }
        return std::span<const std::uint8_t>(found->second);
    }
    std::vector<std::string> list_assets(std::string_view) const override { return {}; }

private:
    std::filesystem::path root_;
    mutable std::map<std::string, std::vector<std::uint8_t>> cache_;
};

// "index x y w h" per laid-out node, as the golden boxes are kept.
template <class Tree>
std::string boxes_text(const Tree& tree) {
    std::string out;
    char line[128];
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        const auto& b = tree.nodes[i].box;
        std::snprintf(line, sizeof line, "%zu %.4f %.4f %.4f %.4f\n", i, b.x, b.y, b.w, b.h);
        out += line;
    }
    return out;
}

}  // namespace wyvern::kit::frames
