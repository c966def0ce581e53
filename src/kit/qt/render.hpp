#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QStaticText>
#include <QTransform>

#include "kit/asset_source.hpp"
#include "kit/layout.hpp"
#include "kit/line_cache.hpp"

class QPainter;

namespace wyvern::kit::qt {

// Text widths measured with Qt fonts, cached per font and word.
class QtTextMeasurer final : public TextMeasurer {
public:
    float width(const FontSpec& font, std::string_view text) override;
    float content_height(const FontSpec& font) override;
    const QFont& qfont(const FontSpec& font);
    const QFontMetricsF& metrics(const FontSpec& font);
    // A line laid out once for painting; kept while the window keeps showing it.
    const QStaticText& static_text(const FontSpec& font, const std::string& line);

private:
    // Words by hash: the cache grows with every distinct word of a long list.
    struct WordHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    struct Entry {
        QFont font;
        QFontMetricsF metrics;
        float scale;  // font size / the whole pixel size Qt was given
        std::unordered_map<std::string, float, WordHash, std::equal_to<>> widths;
        LineCache<QStaticText> lines;
    };
    static constexpr float reference_px = 1024;
    Entry& entry(const FontSpec& font);
    std::map<FontSpec, std::unique_ptr<Entry>> fonts_;
    // The font asked for last, and its measuring entry: texts come font by font.
    std::optional<FontSpec> last_font_;
    Entry* last_entry_ = nullptr;
    Entry* last_big_ = nullptr;
};

// Decoded images by origin and path; a failed load is remembered as a null image.
class ImageStore final : public ImageSizes {
public:
    std::optional<std::pair<float, float>> natural_size(Element::ImageOrigin origin, const std::string& path) override;
    const QImage& image(Element::ImageOrigin origin, const std::string& path);
    // The picture smoothly scaled to a size in device pixels. The last few sizes asked for are
    // kept per picture (one icon shows at several sizes), so a still window scales nothing
    // and a resized one stays bounded.
    const QImage& scaled(Element::ImageOrigin origin, const std::string& path, QSize size);

private:
    std::map<std::pair<int, std::string>, QImage> images_;
    std::map<std::pair<int, std::string>, std::vector<QImage>> scaled_;  // most recent first
};

// By index, the fills that later opaque fills paint over entirely, in device pixels under
// this transform; the painter leaves them out. Only whole pixels count as covered, and only
// fills outside groups cover or are left out.
std::vector<bool> hidden_fills(const DrawList& commands, const QTransform& to_device);

// Replays the commands with the painter (already set up for logical pixels).
void paint(QPainter& painter, const DrawList& commands, ImageStore& images, QtTextMeasurer& text);

// Everything needed to turn element trees into pixels, kept between frames.
class Renderer {
public:
    Frame frame(Element root, float width, float height, const std::set<std::string>* hovered = nullptr,
                std::map<std::string, float>* scroll_offsets = nullptr);
    void paint(QPainter& painter, const Frame& frame);
    // Renders a tree alone into an image of the given logical size.
    QImage render_image(Element root, int width, int height, QColor background = Qt::transparent);

    QtTextMeasurer& text() { return text_; }
    ImageStore& images() { return images_; }

private:
    QtTextMeasurer text_;
    ImageStore images_;
};

}  // namespace wyvern::kit::qt
