#pragma once

// The boxes a browser computed for a golden page (tools/layout/regen.py): one line per
// element, "index x y w h", with " sR" for the scroll range of a scroll-y element.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace wyvern::kit::golden {

struct GoldenBox {
    int index = 0;
    float x = 0, y = 0, w = 0, h = 0;
    float scroll = -1;  // the scroll range of a scroll-y element
};

inline std::vector<GoldenBox> read_boxes(const std::filesystem::path& p) {
    std::vector<GoldenBox> out;
    std::ifstream in(p);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.starts_with("font")) continue;
        std::istringstream ls(line);
        GoldenBox b;
        ls >> b.index >> b.x >> b.y >> b.w >> b.h;
        std::string extra;
        if (ls >> extra && extra.size() > 1 && extra[0] == 's') b.scroll = std::stof(extra.substr(1));
        out.push_back(b);
    }
    return out;
}

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace wyvern::kit::golden
