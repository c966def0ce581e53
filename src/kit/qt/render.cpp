/*
 * Qt side of the kit's rendering. QtTextMeasurer and ImageStore answer the layout's size questions
 * and cache the fonts, text layouts and images that painting needs. paint() replays a DrawList
 * onto a QPainter, keeping a stack of clip rectangles and a stack of offscreen Layer images: each
 * PushLayer group is drawn into its own image, then blended into the one below at its opacity.
 * Before drawing, hidden_fills marks fills that later opaque fills cover wholly, and these are
 * skipped. Renderer holds one measurer and one image store across frames: frame() builds layout
 * and commands, paint() or render_image() draws them.
 */
#include "kit/qt/render.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QRegion>

namespace wyvern::kit::qt {

namespace {
QColor qcolor(Color c) { return QColor(c.r, c.g, c.b, c.a); }
QRectF qrect(const RectF& r) { return QRectF(r.x, r.y, r.w, r.h); }
}  // namespace

// Entries live behind unique_ptr, so the references returned here, and the pointers that width()
// keeps, stay valid as fonts_ grows.
QtTextMeasurer::Entry& QtTextMeasurer::entry(const FontSpec& spec) {
    auto found = fonts_.find(spec);
    if (found != fonts_.end()) return *found->second;
    QFont f;
    if (!spec.family.empty()) f.setFamilies({QString::fromStdString(spec.family)});
    // Qt gets a whole pixel size of at least 1, and the ratio to the requested size is kept with
    // the entry. Example: 13.5 px rounds to 14, ratio 13.5 / 14 ≈ 0.964.
    int whole = std::max(1, static_cast<int>(std::lround(spec.size)));
    f.setPixelSize(whole);
    // Clamped into the 1..1000 range of QFont::Weight.
    f.setWeight(static_cast<QFont::Weight>(std::clamp(spec.weight, 1, 1000)));
    // Without hinting and kerning, advances grow in proportion to the size, which the scaled
    // measuring in width() relies on.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    auto e = std::make_unique<Entry>(Entry{f, QFontMetricsF(f), spec.size / static_cast<float>(whole), {}, {}});
    return *fonts_.emplace(spec, std::move(e)).first->second;
}

float QtTextMeasurer::width(const FontSpec& font, std::string_view text) {
    // The last font's two entries are remembered, so a run of calls for one font skips both map
    // lookups.
    if (!last_font_ || !(*last_font_ == font)) {
        // Measured at a large size and scaled: small pixel sizes round each advance.
        FontSpec big = font;
        big.size = reference_px;
        last_big_ = &entry(big);
        last_entry_ = &entry(font);
        last_font_ = font;
    }
    Entry& e = *last_entry_;
    auto found = e.widths.find(text);
    if (found != e.widths.end()) return found->second;
    Entry& m = *last_big_;
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // The advance at reference_px, scaled linearly to the requested size.
    float w = static_cast<float>(m.metrics.horizontalAdvance(s)) * font.size / reference_px;
    // Cached under the requested font's entry, not the reference one, since the result depends on
    // font.size.
    e.widths.emplace(std::string(text), w);
    return w;
}

float QtTextMeasurer::content_height(const FontSpec& font) {
    FontSpec big = font;
    big.size = reference_px;
    const QFontMetricsF& m = entry(big).metrics;
    // Scaled from the reference size, like width().
    return static_cast<float>(m.ascent() + m.descent()) * font.size / reference_px;
}

const QStaticText& QtTextMeasurer::static_text(const FontSpec& font, const std::string& line) {
    Entry& e = entry(font);
    // Prepared once per font and line with the entry's whole-pixel font; cached_line empties the
    // font's cache once 1024 lines are kept.
    return cached_line(e.lines, line, [&] {
        QStaticText st(QString::fromStdString(line));
        st.setTextFormat(Qt::PlainText);
        st.prepare(QTransform(), e.font);
        return st;
    });
}

const QFont& QtTextMeasurer::qfont(const FontSpec& font) { return entry(font).font; }
const QFontMetricsF& QtTextMeasurer::metrics(const FontSpec& font) { return entry(font).metrics; }

const QImage& ImageStore::image(Element::ImageOrigin origin, const std::string& path) {
    // The origin is part of the key, so one path under two origins makes two entries.
    auto key = std::make_pair(static_cast<int>(origin), path);
    auto found = images_.find(key);
    if (found != images_.end()) return found->second;
    QImage img;
    // Files load from disk; other origins go through the installed asset source, when there is
    // one.
    if (origin == Element::ImageOrigin::File) {
        img.load(QString::fromStdString(path));
    } else if (auto source = installed_asset_source()) {
        if (auto bytes = source->load_asset(path))
            img.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()));
    }
    // A failed load is cached too, as a null image, so it is not retried on each call; loaded
    // images are converted once to premultiplied ARGB.
    if (!img.isNull()) img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return images_.emplace(key, std::move(img)).first->second;
}

const QImage& ImageStore::scaled(Element::ImageOrigin origin, const std::string& path, QSize size) {
    const QImage& source = image(origin, path);
    // A null source, an empty size or the natural size needs no scaled copy.
    if (source.isNull() || size.isEmpty() || source.size() == size) return source;
    constexpr std::size_t sizes_kept = 4;
    // Up to four scaled copies per image, the most recently used first: a miss drops the last one
    // and inserts at the front.
    std::vector<QImage>& kept = scaled_[std::make_pair(static_cast<int>(origin), path)];
    auto found = std::find_if(kept.begin(), kept.end(), [&](const QImage& k) { return k.size() == size; });
    if (found == kept.end()) {
        if (kept.size() == sizes_kept) kept.pop_back();
        kept.insert(kept.begin(), source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    } else if (found != kept.begin()) {
        // A hit moves to the front; the copies before it shift back by one.
        std::rotate(kept.begin(), found, found + 1);
    }
    return kept.front();
}

std::optional<std::pair<float, float>> ImageStore::natural_size(Element::ImageOrigin origin, const std::string& path) {
    const QImage& img = image(origin, path);
    // An image that cannot be loaded has no natural size.
    if (img.isNull()) return std::nullopt;
    return std::make_pair(static_cast<float>(img.width()), static_cast<float>(img.height()));
}

namespace {

// A group painted apart and blended once. The painter is ended before the image goes:
// members are destroyed in reverse order.
struct Layer {
    // What the group paints, at the target's device pixel ratio.
    QImage image;
    QPainter painter;
    float opacity = 1;
    QPoint origin;  // where the image lands, in device-independent pixels of the target
};

void fill_gradient(QPainter& p, const FillGradient& g) {
    // An empty origin box falls back to the painted rectangle.
    const RectF& o = g.origin.empty() ? g.rect : g.origin;
    // 180 degrees runs top to bottom, 0 degrees bottom to top; beyond the origin box
    // (under the border) the gradient repeats, as a browser tiles a background image.
    const bool down = runs_down(g.gradient);
    // Both ends share x, so the colour changes only vertically.
    QLinearGradient lg(QPointF(o.x, down ? o.y : o.bottom()), QPointF(o.x, down ? o.bottom() : o.y));
    lg.setSpread(QGradient::RepeatSpread);
    // Stop positions are clamped into the 0..1 range QGradient takes.
    for (const auto& [pos, colour] : g.gradient.stops) lg.setColorAt(std::clamp(pos, 0.0f, 1.0f), qcolor(colour));
    p.fillRect(qrect(g.rect), QBrush(lg));
}

void draw_border(QPainter& p, const DrawBorder& d) {
    // Only the sides that show are filled in; n counts them.
    std::array<BorderTrapezoid, 4> sides;
    const std::size_t n = border_trapezoids(d, sides);
    // save and restore keep the hint, pen and brush set here from reaching later commands.
    p.save();
    // Without antialiasing neighbouring trapezoids share their diagonal exactly: no seam, no overlap.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    for (std::size_t k = 0; k < n; ++k) {
        p.setBrush(qcolor(sides[k].color));
        QPointF quad[4];
        for (std::size_t c = 0; c < 4; ++c) quad[c] = {sides[k].corners[c].x, sides[k].corners[c].y};
        p.drawPolygon(quad, 4);
    }
    p.restore();
}

}  // namespace

// Marks each fill that later opaque fills cover in every device pixel it touches. Only translation
// and scaling are handled: with rotation, shear or projection every entry stays false.
std::vector<bool> hidden_fills(const DrawList& commands, const QTransform& to_device) {
    std::vector<bool> hidden(commands.size(), false);
    if (to_device.type() > QTransform::TxScale) return hidden;
    // What each command is clipped to, and whether it lies in a group.
    std::vector<RectF> clip_at(commands.size());
    std::vector<bool> grouped(commands.size(), false);
    // The clip stack mirrors paint(): PushClip rectangles are taken as they are, and the base
    // no_clip is never popped.
    std::vector<RectF> clips{no_clip};
    int depth = 0;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        clip_at[i] = clips.back();
        // Commands in a group are never hidden and never cover, since the whole group is blended
        // at an opacity.
        grouped[i] = depth > 0;
        const DrawCommand& cmd = commands[i];
        if (const auto* c = std::get_if<PushClip>(&cmd)) clips.push_back(c->rect);
        else if (std::holds_alternative<PopClip>(cmd) && clips.size() > 1) clips.pop_back();
        else if (std::holds_alternative<PushLayer>(cmd)) ++depth;
        else if (std::holds_alternative<PopLayer>(cmd) && depth > 0) --depth;
    }
    // Backwards, gathering the whole pixels that opaque fills paint; edges that fall inside a
    // pixel are left to the fills below, however the rasterizer rounds them.
    QRegion covered;
    // Walks from the last command backwards, since only later commands paint over earlier ones.
    for (std::size_t i = commands.size(); i-- > 0;) {
        if (grouped[i]) continue;
        const DrawCommand& cmd = commands[i];
        const auto* fill = std::get_if<FillRect>(&cmd);
        const auto* gradient = std::get_if<FillGradient>(&cmd);
        if (!fill && !gradient) continue;
        const RectF area = (fill ? fill->rect : gradient->rect).intersected(clip_at[i]);
        if (area.empty()) continue;
        // toAlignedRect rounds outwards, so a fill is hidden only when every pixel it touches is
        // already covered.
        const QRectF painted = to_device.mapRect(qrect(area));
        if (QRegion(painted.toAlignedRect()).subtracted(covered).isEmpty()) {
            hidden[i] = true;
            continue;
        }
        // Only opaque FillRects add cover; gradients and translucent fills may be hidden but hide
        // nothing.
        if (fill && fill->color.a == 255) {
            // Cover rounds inwards. Example: x from 10.3 to 20.7 gives ceil 11 and floor 20, so
            // pixels 11 to 19 (width 9).
            const QPoint top_left(static_cast<int>(std::ceil(painted.left())), static_cast<int>(std::ceil(painted.top())));
            const QPoint past(static_cast<int>(std::floor(painted.right())), static_cast<int>(std::floor(painted.bottom())));
            // A fill thinner than one whole pixel adds no cover.
            if (past.x() > top_left.x() && past.y() > top_left.y()) covered += QRect(top_left, QSize(past.x() - top_left.x(), past.y() - top_left.y()));
        }
    }
    return hidden;
}

// Draws the commands in order; save and restore leave root_painter's state as it was found.
void paint(QPainter& root_painter, const DrawList& commands, ImageStore& images, QtTextMeasurer& text) {
    std::vector<std::unique_ptr<Layer>> layers;
    std::vector<RectF> clips{no_clip};
    const QRect device = root_painter.viewport();
    // A painter without a device counts as ratio 1.
    const qreal dpr = root_painter.device() ? root_painter.device()->devicePixelRatioF() : 1.0;
    // The starting transform, reapplied inside layers so that group content lands where it would
    // on the root.
    const QTransform base_transform = root_painter.worldTransform();
    // Commands draw into the innermost open layer, or the root when none is open.
    auto current = [&]() -> QPainter& { return layers.empty() ? root_painter : layers.back()->painter; };
    auto apply_clip = [&](QPainter& p) {
        const RectF& c = clips.back();
        // no_clip turns clipping off rather than setting a huge rectangle.
        if (c == no_clip) p.setClipping(false);
        else p.setClipRect(qrect(c));
    };
    // Ends the innermost layer and blends it into what lies below.
    auto blend_layer = [&] {
        // Taken off the stack first, so current() then names the painter below.
        std::unique_ptr<Layer> layer = std::move(layers.back());
        layers.pop_back();
        layer->painter.end();
        QPainter& below = current();
        // Origins are in target pixels, so the image goes at its offset from the layer below.
        // Example: origin (40, 30) inside a layer at (10, 10) lands at (30, 20).
        const QPoint below_origin = layers.empty() ? QPoint(0, 0) : layers.back()->origin;
        below.save();
        // Identity transform and no clip: the offset is already in the lower image's pixels, and
        // the group was clipped while it was drawn.
        below.setWorldTransform(QTransform());
        below.setClipping(false);
        // Multiplied by the lower painter's opacity; at the root this includes any opacity the
        // caller set.
        below.setOpacity(below.opacity() * layer->opacity);
        below.drawImage(QPointF(layer->origin - below_origin), layer->image);
        below.restore();
        // The lower painter draws the next commands, so it takes the clip at the top of the stack
        // again.
        apply_clip(below);
    };
    // A fill hides what lies below only when it reaches the target as it is.
    const bool opaque_fills_hide = root_painter.opacity() == 1 &&
                                   root_painter.compositionMode() == QPainter::CompositionMode_SourceOver;
    // With a caller's opacity or another composition mode, no fill is skipped.
    const std::vector<bool> hidden = opaque_fills_hide ? hidden_fills(commands, root_painter.deviceTransform()) : std::vector<bool>(commands.size(), false);
    root_painter.save();
    root_painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    root_painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (std::size_t index = 0; index < commands.size(); ++index) {
        if (hidden[index]) continue;
        const DrawCommand& cmd = commands[index];
        QPainter& p = current();
        if (const auto* f = std::get_if<FillRect>(&cmd)) {
            p.fillRect(qrect(f->rect), qcolor(f->color));
        } else if (const auto* g = std::get_if<FillGradient>(&cmd)) {
            fill_gradient(p, *g);
        } else if (const auto* b = std::get_if<DrawBorder>(&cmd)) {
            draw_border(p, *b);
        } else if (const auto* im = std::get_if<DrawImage>(&cmd)) {
            // Cut to both the current clip and the content box; nothing is drawn when they do not
            // overlap.
            const RectF within = clips.back().intersected(im->clip);
            if (within.empty()) continue;
            // Scaled once and kept: scaling a large picture on every frame costs more than the rest.
            const QRectF dest = qrect(im->dest);
            // The destination in device pixels. Example: a 100x50 box at ratio 2 asks for a
            // 200x100 copy.
            const QSize pixels(static_cast<int>(std::lround(dest.width() * dpr)),
                               static_cast<int>(std::lround(dest.height() * dpr)));
            const QImage& img = images.scaled(im->origin, im->path, pixels);
            // An image that cannot be loaded draws nothing.
            if (img.isNull()) continue;
            p.save();
            p.setClipRect(qrect(within));
            // At whole device pixels and at its own size, as the Windows host places it: drawn
            // into a box of fractional size, the scaled picture would be resampled again, blurred.
            const QPointF at(std::floor(dest.x() * dpr + 0.5) / dpr, std::floor(dest.y() * dpr + 0.5) / dpr);
            p.drawImage(QRectF(at, QSizeF(img.width() / dpr, img.height() / dpr)), img);
            p.restore();
        } else if (const auto* t = std::get_if<DrawText>(&cmd)) {
            const QFontMetricsF& m = text.metrics(t->font);
            p.setFont(text.qfont(t->font));
            p.setPen(qcolor(t->color));
            // The font entry is at a whole pixel size, so ascent and descent are scaled by the
            // same ratio, and the glyph block is centred in the line box.
            float scale = t->font.size / static_cast<float>(std::max(1, static_cast<int>(std::lround(t->font.size))));
            qreal asc = m.ascent() * scale, desc = m.descent() * scale;
            // Example: line at y 100, height 20, scaled ascent 12 and descent 4 gives a baseline
            // at 100 + (20 - 16) / 2 + 12 = 114.
            qreal baseline = t->line.y + (t->line_height - (asc + desc)) / 2 + asc;
            // Static text is placed by its top, so the font's own ascent is subtracted from the
            // baseline.
            p.drawStaticText(QPointF(t->line.x, baseline - m.ascent()), text.static_text(t->font, t->line.text));
        } else if (const auto* c = std::get_if<PushClip>(&cmd)) {
            // Pushed as given: the command already carries its cut rectangle.
            clips.push_back(c->rect);
            apply_clip(p);
        } else if (std::holds_alternative<PopClip>(cmd)) {
            // The base no_clip is never popped.
            if (clips.size() > 1) clips.pop_back();
            apply_clip(p);
        } else if (const auto* l = std::get_if<PushLayer>(&cmd)) {
            // Only the group's own extent, in whole pixels of the target.
            QRect area = base_transform.mapRect(qrect(l->bounds)).toAlignedRect().intersected(QRect(QPoint(0, 0), device.size()));
            auto layer = std::make_unique<Layer>();
            layer->opacity = l->opacity;
            layer->origin = area.topLeft();
            // At least one pixel, times the ratio, so the layer has the target's resolution.
            layer->image = QImage(area.size().expandedTo(QSize(1, 1)) * dpr, QImage::Format_ARGB32_Premultiplied);
            layer->image.setDevicePixelRatio(dpr);
            layer->image.fill(Qt::transparent);
            layer->painter.begin(&layer->image);
            layer->painter.setRenderHints(root_painter.renderHints());
            // The starting transform, then a shift by the area's origin, so the content lands in
            // place within the smaller image.
            layer->painter.setWorldTransform(base_transform * QTransform::fromTranslate(-area.x(), -area.y()));
            layers.push_back(std::move(layer));
            // The new layer starts with the current clip.
            apply_clip(layers.back()->painter);
        } else if (std::holds_alternative<PopLayer>(cmd)) {
            if (!layers.empty()) blend_layer();
        }
    }
    // A list cut short still blends what it opened.
    while (!layers.empty()) blend_layer();
    root_painter.restore();
}

Frame Renderer::frame(Element root, float width, float height, const std::set<std::string>* hovered,
                      std::map<std::string, float>* scroll_offsets) {
    // The measurer and image store belong to the renderer, so their caches carry over from frame
    // to frame.
    return build_frame(std::move(root), {width, height, hovered, scroll_offsets}, text_, images_);
}

void Renderer::paint(QPainter& painter, const Frame& frame) { qt::paint(painter, frame.commands, images_, text_); }

// Paints onto a premultiplied image filled with the background, with no hover or scroll state
// passed to layout.
QImage Renderer::render_image(Element root, int width, int height, QColor background) {
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    img.fill(background);
    Frame f = frame(std::move(root), static_cast<float>(width), static_cast<float>(height));
    QPainter p(&img);
    paint(p, f);
    // Ended before the image is returned, which finishes the painting into it.
    p.end();
    return img;
}

}  // namespace wyvern::kit::qt
