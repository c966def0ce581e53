/*
 * Replays a draw list on a Direct2D target and wraps the factories that render, save and load
 * frames. paint makes a Painter for a single pass: it walks the commands in order with a stack of
 * clip rectangles and a stack of targets, where each group gets an offscreen bitmap target that is
 * blended onto the one below when the group ends. Boxes, clips and pictures are snapped to whole
 * device pixels and drawn without antialiasing; gradients and picture scaling use the kit's own
 * pixel code instead of Direct2D's. Renderer keeps the Direct2D and WIC factories and the text and
 * image caches between frames, and render_bitmap paints a frame into a WIC bitmap.
 */
#include "kit/win32/paint.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <variant>
#include <vector>

namespace wyvern::kit::win32 {


namespace {

// Channels in 0..255 mapped to Direct2D's 0..1 floats.
D2D1_COLOR_F colour(Color c) { return D2D1::ColorF(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }
// Converts to edge form without snapping.
D2D1_RECT_F rect(const RectF& r) { return D2D1::RectF(r.x, r.y, r.right(), r.bottom()); }

// One target being drawn: the window's or a group's, with the clip it has pushed.
struct Target {
    // Set by the constructor for the window, by push_layer for groups; a group whose target could
    // not be made shares the target below.
    Com<ID2D1RenderTarget> rt;
    Com<ID2D1SolidColorBrush> brush;
    // Whether this target currently has one axis-aligned clip pushed, so it is popped exactly
    // once.
    bool clipped = false;
    RectF area;      // a group's extent in logical pixels of the window, snapped to device pixels
    // Group opacity used when blending; negative marks a group drawn straight onto the target
    // below.
    float opacity = 1;
};

// Lives for a single run; targets_[0] is always the caller's target, and clips_[0] is always
// no_clip.
class Painter {
public:
    // The factory is kept to build border paths; scale_ comes from the target's DPI, e.g. 144 DPI
    // gives 1.5, and device_ is the target's size in logical pixels, used to bound groups.
    Painter(ID2D1RenderTarget* root, WicImages& images, DWriteText& text) : images_(images), text_(text) {
        root->GetFactory(factory_.put());
        float dx = 96, dy = 96;
        root->GetDpi(&dx, &dy);
        scale_ = dx / 96.0f;
        const D2D1_SIZE_U px = root->GetPixelSize();
        device_ = {0, 0, static_cast<float>(px.width) / scale_, static_cast<float>(px.height) / scale_};
        Target t;
        t.rt = Com<ID2D1RenderTarget>(root);
        root->AddRef();
        // The caller's transform is saved so run can put it back after groups have changed nothing
        // on the root.
        root->GetTransform(&base_);
        setup(t);
        targets_.push_back(std::move(t));
    }

    void run(const DrawList& commands) {
        // Commands apply strictly in order; a variant not listed here is ignored.
        for (const DrawCommand& cmd : commands) {
            if (const auto* f = std::get_if<FillRect>(&cmd)) fill(*f);
            else if (const auto* g = std::get_if<FillGradient>(&cmd)) gradient(*g);
            else if (const auto* b = std::get_if<DrawBorder>(&cmd)) border(*b);
            else if (const auto* im = std::get_if<DrawImage>(&cmd)) image(*im);
            else if (const auto* t = std::get_if<DrawText>(&cmd)) draw_text(*t);
            else if (const auto* c = std::get_if<PushClip>(&cmd)) {
                clips_.push_back(c->rect);
                apply_clip(top());
            } else if (std::holds_alternative<PopClip>(cmd)) {
                // The no_clip entry at the bottom is never popped, so clips_.back() always exists.
                if (clips_.size() > 1) clips_.pop_back();
                apply_clip(top());
            } else if (const auto* l = std::get_if<PushLayer>(&cmd)) {
                push_layer(*l);
            } else if (std::holds_alternative<PopLayer>(cmd)) {
                // A PopLayer with no open group is ignored.
                if (targets_.size() > 1) pop_layer();
            }
        }
        // A list cut short still blends what it opened.
        while (targets_.size() > 1) pop_layer();
        // The root is left unclipped and with its original transform, so the caller's EndDraw sees
        // the state it set up.
        unclip(top());
        top().rt->SetTransform(base_);
    }

private:
    Target& top() { return targets_.back(); }

    // Edges on whole device pixels, a half rounding up, as the kit's other host fills without
    // antialiasing: Direct2D's own rule rounds a half down, and a 1 px line laid out at a half
    // pixel would land one pixel higher.
    float snap(float v) const { return std::floor(v * scale_ + 0.5f) / scale_; }
    // At scale 1 a half rounds up: 0.5 becomes 1; at scale 1.5, 10.5 logical is 15.75 device,
    // becomes 16 and maps back to about 10.667.
    D2D1_RECT_F snapped(float x0, float y0, float x1, float y1) const { return D2D1::RectF(snap(x0), snap(y0), snap(x1), snap(y1)); }
    D2D1_RECT_F snapped(const RectF& r) const { return snapped(r.x, r.y, r.right(), r.bottom()); }

    // Each target needs its own brush, since Direct2D brushes belong to the target that made them.
    void setup(Target& t) {
        t.rt->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 1), t.brush.put());
        // Boxes and borders meet on whole pixels, as the kit lays them out; text is smoothed.
        t.rt->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
        t.rt->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    }

    void unclip(Target& t) {
        if (!t.clipped) return;
        t.rt->PopAxisAlignedClip();
        t.clipped = false;
    }

    // Direct2D clips only narrow, but an element may escape its parent's clip: the target's
    // clip is always the kit's innermost one alone.
    void apply_clip(Target& t) {
        // The previous clip is popped first, so a target never holds more than one pushed clip.
        unclip(t);
        const RectF& c = clips_.back();
        if (c == no_clip) return;
        t.rt->PushAxisAlignedClip(snapped(c), D2D1_ANTIALIAS_MODE_ALIASED);
        t.clipped = true;
    }

    // One brush per target, recoloured on each call; the pointer is only good for the draw that
    // follows.
    ID2D1SolidColorBrush* brush(Color c) {
        top().brush->SetColor(colour(c));
        return top().brush.get();
    }

    void fill(const FillRect& f) { top().rt->FillRectangle(snapped(f.rect), brush(f.color)); }

    // Drawn from a column of pixels of our own, one per device row, stretched across: Direct2D's
    // gradient brushes blend translucent stops differently from system to system, and this
    // interpolates premultiplied colours as the kit's other host does.
    void gradient(const FillGradient& g) {
        // Gradient positions follow the origin box; an empty origin falls back to the filled rect.
        const RectF& o = g.origin.empty() ? g.rect : g.origin;
        const auto& stops = g.gradient.stops;
        const D2D1_RECT_F area = snapped(g.rect);
        // One row per device pixel, e.g. a rect 20 logical pixels high at scale 1.5 gives 30 rows.
        const int rows = static_cast<int>(std::lround((area.bottom - area.top) * scale_));
        if (stops.empty() || o.h <= 0 || rows <= 0 || area.right <= area.left) return;
        // 180 degrees runs top to bottom, 0 degrees bottom to top; beyond the origin box (under
        // the border) the gradient repeats, as a browser tiles a background image.
        const bool down = runs_down(g.gradient);
        std::vector<std::uint32_t> column(static_cast<std::size_t>(rows));
        for (int j = 0; j < rows; ++j) {
            // t is taken at the centre of each device row.
            const float y = area.top + (static_cast<float>(j) + 0.5f) / scale_;
            float t = down ? (y - o.y) / o.h : (o.bottom() - y) / o.h;
            // Positions outside 0..1 wrap to their fraction: 1.25 becomes 0.25 and -0.25 becomes
            // 0.75.
            if (t < 0 || t > 1) t -= std::floor(t);
            column[static_cast<std::size_t>(j)] = premultiplied_at(stops, t);
        }
        Com<ID2D1Bitmap> bitmap;
        ID2D1RenderTarget* rt = top().rt.get();
        // A DPI of 96 times the scale makes one bitmap pixel one device pixel, and
        // nearest-neighbour stretching keeps rows from blending.
        const auto props = D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED),
                                                  96.0f * scale_, 96.0f * scale_);
        if (FAILED(rt->CreateBitmap(D2D1::SizeU(1, static_cast<UINT32>(rows)), column.data(), 4, &props, bitmap.put()))) return;
        rt->DrawBitmap(bitmap.get(), area, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR);
    }

    // Colours are premultiplied before interpolating and packed as B, G, R, A in bytes 0 to 3;
    // stops opaque red at 0 and transparent at 1 give R 128, A 128 at t 0.5. Stop positions are
    // clamped to 0..1, t before the first stop keeps the first colour and t at or past the last
    // keeps the last.
    static std::uint32_t premultiplied_at(const std::vector<std::pair<float, Color>>& stops, float t) {
        auto channels = [](Color c) {
            const float k = c.a / 255.0f;
            return std::array<float, 4>{c.b * k, c.g * k, c.r * k, static_cast<float>(c.a)};
        };
        std::array<float, 4> v = channels(stops.front().second);
        if (t >= std::clamp(stops.back().first, 0.0f, 1.0f)) v = channels(stops.back().second);
        else
            for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
                const float p0 = std::clamp(stops[i].first, 0.0f, 1.0f), p1 = std::clamp(stops[i + 1].first, 0.0f, 1.0f);
                if (t < p0) break;
                if (t > p1) continue;
                // Two stops at the same position jump straight to the later colour.
                const float f = p1 > p0 ? (t - p0) / (p1 - p0) : 1.0f;
                const auto c0 = channels(stops[i].second), c1 = channels(stops[i + 1].second);
                for (int c = 0; c < 4; ++c) v[static_cast<std::size_t>(c)] = c0[static_cast<std::size_t>(c)] + (c1[static_cast<std::size_t>(c)] - c0[static_cast<std::size_t>(c)]) * f;
                break;
            }
        std::uint32_t out = 0;
        for (int c = 0; c < 4; ++c) out |= static_cast<std::uint32_t>(std::clamp(std::lround(v[static_cast<std::size_t>(c)]), 0L, 255L)) << (8 * c);
        return out;
    }

    // Sides with no width or a fully transparent colour are ignored; when none is left nothing is
    // drawn.
    void border(const DrawBorder& d) {
        const RectF& b = d.box;
        const float x0 = b.x, y0 = b.y, x1 = b.right(), y1 = b.bottom();
        const float t = d.widths.top, r = d.widths.right, bo = d.widths.bottom, l = d.widths.left;
        const std::pair<float, Color> sides[4] = {{t, d.colors.top}, {r, d.colors.right}, {bo, d.colors.bottom}, {l, d.colors.left}};
        bool one_colour = true;
        std::optional<Color> seen;
        for (const auto& [w, c] : sides) {
            if (w <= 0 || c.a == 0) continue;
            if (seen && !(*seen == c)) one_colour = false;
            seen = c;
        }
        if (!seen) return;
        ID2D1RenderTarget* rt = top().rt.get();
        if (one_colour) {
            // The four trapezoids of one colour are four rectangles.
            ID2D1SolidColorBrush* br = brush(*seen);
            auto side = [&](float w, Color c, D2D1_RECT_F area) {
                if (w > 0 && c.a > 0) rt->FillRectangle(area, br);
            };
            // Top and bottom span the full width while left and right run only between them, so no
            // corner pixel is painted twice, which would show with a translucent colour.
            const float inner_top = y0 + (t > 0 && d.colors.top.a ? t : 0), inner_bottom = y1 - (bo > 0 && d.colors.bottom.a ? bo : 0);
            side(t, d.colors.top, snapped(x0, y0, x1, y0 + t));
            side(bo, d.colors.bottom, snapped(x0, y1 - bo, x1, y1));
            side(l, d.colors.left, snapped(x0, inner_top, x0 + l, inner_bottom));
            side(r, d.colors.right, snapped(x1 - r, inner_top, x1, inner_bottom));
            return;
        }
        // Without antialiasing neighbouring trapezoids share their diagonal exactly: no seam, no overlap.
        std::array<BorderTrapezoid, 4> trapezoids;
        // border_trapezoids fills up to four quads, each filled as a closed path; a failed
        // geometry stops the rest of the border.
        const std::size_t n = border_trapezoids(d, trapezoids);
        for (std::size_t k = 0; k < n; ++k) {
            const auto& q = trapezoids[k].corners;
            Com<ID2D1PathGeometry> path;
            Com<ID2D1GeometrySink> sink;
            if (FAILED(factory_->CreatePathGeometry(path.put())) || FAILED(path->Open(sink.put()))) return;
            sink->BeginFigure({q[0].x, q[0].y}, D2D1_FIGURE_BEGIN_FILLED);
            const D2D1_POINT_2F rest[3] = {{q[1].x, q[1].y}, {q[2].x, q[2].y}, {q[3].x, q[3].y}};
            sink->AddLines(rest, 3);
            sink->EndFigure(D2D1_FIGURE_END_CLOSED);
            if (FAILED(sink->Close())) return;
            rt->FillGeometry(path.get(), brush(trapezoids[k].color));
        }
    }

    void image(const DrawImage& im) {
        // The picture's own clip narrows the current one; nothing is drawn when they do not
        // overlap.
        const RectF within = clips_.back().intersected(im.clip);
        if (within.empty()) return;
        // Scaled once to the device pixels it covers and kept.
        const auto w = static_cast<UINT>(std::max(0L, std::lround(im.dest.w * scale_)));
        const auto h = static_cast<UINT>(std::max(0L, std::lround(im.dest.h * scale_)));
        IWICBitmap* source = images_.scaled(im.origin, im.path, w, h);
        if (!source) return;
        Target& t = top();
        Com<ID2D1Bitmap> bitmap;
        if (FAILED(t.rt->CreateBitmapFromWicBitmap(source, nullptr, bitmap.put()))) return;
        // The combined clip replaces the target's clip for this draw only; apply_clip puts the
        // innermost kit clip back afterwards.
        unclip(t);
        t.rt->PushAxisAlignedClip(snapped(within), D2D1_ANTIALIAS_MODE_ALIASED);
        // At whole pixels, as the other host places a picture of its own size.
        const float x = snap(im.dest.x), y = snap(im.dest.y);
        // The destination is exactly w by h device pixels, so the pre-scaled pixels land one to
        // one.
        t.rt->DrawBitmap(bitmap.get(), D2D1::RectF(x, y, x + static_cast<float>(w) / scale_, y + static_cast<float>(h) / scale_), 1.0f,
                         D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR);
        t.rt->PopAxisAlignedClip();
        apply_clip(t);
    }

    void draw_text(const DrawText& t) {
        DWriteText::Face& face = text_.face(t.font);
        // A font that could not be resolved draws nothing.
        if (!face.face) return;
        // Every run sits on the line's font's baseline, one after another with the advances
        // the line was measured with.
        const float ascent = face.ascent * t.font.size, descent = face.descent * t.font.size;
        // The font's ascent and descent are centred in the line box: line_height 20, ascent 12 and
        // descent 4 put the baseline 14 below the line's top.
        const float baseline = t.line.y + (t.line_height - (ascent + descent)) / 2 + ascent;
        float x = t.line.x;
        std::vector<FLOAT> advances;
        for (const DWriteText::GlyphRun& r : text_.glyphs(t.font, t.line.text)) {
            advances.resize(r.advances.size());
            float width = 0;
            // Advances are per unit of font size; width adds them up to place the next run.
            for (std::size_t i = 0; i < r.advances.size(); ++i) width += advances[i] = r.advances[i] * t.font.size;
            DWRITE_GLYPH_RUN run{};
            run.fontFace = r.face->face.get();
            run.fontEmSize = t.font.size * r.scale;
            run.glyphCount = static_cast<UINT32>(r.glyphs.size());
            run.glyphIndices = r.glyphs.data();
            run.glyphAdvances = advances.data();
            top().rt->DrawGlyphRun(D2D1::Point2F(x, baseline), &run, brush(t.color), DWRITE_MEASURING_MODE_NATURAL);
            x += width;
        }
    }

    // A group is drawn on a target of its own, the size of its extent in whole device pixels,
    // and blended once at its opacity (a layer's own opacity is not honoured everywhere).
    void push_layer(const PushLayer& l) {
        // Bounds are cut to the window, then widened outward to whole device pixels and at least
        // one pixel each way: at scale 2, x from 10.3 to 20.1 becomes device 20 to 41, area x 10
        // and width 10.5.
        const RectF b = l.bounds.intersected(device_);
        const float x0 = std::floor(b.x * scale_), y0 = std::floor(b.y * scale_);
        const float x1 = std::ceil(b.right() * scale_), y1 = std::ceil(b.bottom() * scale_);
        Target t;
        t.opacity = l.opacity;
        t.area = {x0 / scale_, y0 / scale_, std::max(1.0f, x1 - x0) / scale_, std::max(1.0f, y1 - y0) / scale_};
        // At 96 DPI, scaled by its transform: not every Direct2D carries a derived DPI over to
        // a compatible target's clips.
        const D2D1_SIZE_U pixels = D2D1::SizeU(static_cast<UINT32>(std::max(1.0f, x1 - x0)), static_cast<UINT32>(std::max(1.0f, y1 - y0)));
        Com<ID2D1BitmapRenderTarget> layer;
        const D2D1_SIZE_F size = D2D1::SizeF(static_cast<float>(pixels.width), static_cast<float>(pixels.height));
        // Size and pixel size are equal, which gives the layer target a 96 DPI.
        if (FAILED(top().rt->CreateCompatibleRenderTarget(&size, &pixels, nullptr, D2D1_COMPATIBLE_RENDER_TARGET_OPTIONS_NONE,
                                                          layer.put()))) {
            // Drawn straight onto the target below rather than lost.
            t.rt = top().rt;
            t.brush = top().brush;
            t.opacity = -1;
            unclip(top());
            targets_.push_back(std::move(t));
            apply_clip(top());
            return;
        }
        t.rt = layer.as<ID2D1RenderTarget>();
        t.rt->BeginDraw();
        // The layer starts transparent; the transform moves the group's origin to the layer's
        // corner and scales to device pixels, so commands keep window coordinates.
        t.rt->Clear(D2D1::ColorF(0, 0, 0, 0));
        t.rt->SetDpi(96.0f, 96.0f);
        t.rt->SetTransform(D2D1::Matrix3x2F::Translation(-t.area.x, -t.area.y) * D2D1::Matrix3x2F::Scale(scale_, scale_));
        setup(t);
        targets_.push_back(std::move(t));
        // The layer starts with the current innermost kit clip.
        apply_clip(top());
    }

    void pop_layer() {
        // Called only when more than the root remains, so below always exists.
        Target layer = std::move(targets_.back());
        targets_.pop_back();
        Target& below = top();
        if (layer.opacity < 0) {
            // Drawn in place: only the clip changes hands.
            unclip(layer);
            below.clipped = false;
            apply_clip(below);
            return;
        }
        unclip(layer);
        // Drawing into the layer is ended before its bitmap is read; EndDraw's result is not
        // checked.
        layer.rt->EndDraw();
        Com<ID2D1Bitmap> bitmap;
        auto bitmap_target = layer.rt.as<ID2D1BitmapRenderTarget>();
        if (!bitmap_target || FAILED(bitmap_target->GetBitmap(bitmap.put()))) return;
        // Blended whole, without the clip: the group's own drawing was clipped already.
        unclip(below);
        // The area is in the logical coordinates of the target below, whose own transform places
        // it.
        below.rt->DrawBitmap(bitmap.get(), rect(layer.area), layer.opacity, D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR);
        apply_clip(below);
    }

    WicImages& images_;
    DWriteText& text_;
    Com<ID2D1Factory> factory_;
    float scale_ = 1;
    RectF device_;
    D2D1_MATRIX_3X2_F base_{};
    std::vector<Target> targets_;
    std::vector<RectF> clips_{no_clip};
};

}  // namespace

// A new Painter per call; only the image and text caches carry over between calls.
void paint(ID2D1RenderTarget* target, const DrawList& commands, WicImages& images, DWriteText& text) {
    Painter(target, images, text).run(commands);
}

Renderer::Renderer() {
    // com_ records whether COM initialisation succeeded, so the destructor balances only a
    // successful call.
    com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    using CreateFactory = HRESULT(WINAPI*)(D2D1_FACTORY_TYPE, REFIID, const D2D1_FACTORY_OPTIONS*, void**);
    // D2D1CreateFactory is looked up at run time through system_function; without it construction
    // throws.
    const auto create = system_function<CreateFactory>(L"d2d1.dll", "D2D1CreateFactory");
    if (!create || FAILED(create(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr,
                                 reinterpret_cast<void**>(d2d_.put()))))
        throw std::runtime_error("Direct2D is not available");
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWICImagingFactory),
                                reinterpret_cast<void**>(wic_.put()))))
        throw std::runtime_error("WIC is not available");
    text_ = std::make_unique<DWriteText>();
    images_ = std::make_unique<WicImages>(wic_.get());
}

Renderer::~Renderer() {
    // Caches and factories are released before CoUninitialize, while COM is still initialised.
    images_.reset();
    text_.reset();
    wic_ = nullptr;
    d2d_ = nullptr;
    if (com_) CoUninitialize();
}

Frame Renderer::frame(Element root, float width, float height, const std::set<std::string>* hovered,
                      std::map<std::string, float>* scroll_offsets) {
    // Layout measures text and pictures through this renderer's caches, the same ones paint draws
    // from.
    return build_frame(std::move(root), {width, height, hovered, scroll_offsets}, *text_, *images_);
}

void Renderer::paint(ID2D1RenderTarget* target, const Frame& frame) { win32::paint(target, frame.commands, *images_, *text_); }

Com<IWICBitmap> Renderer::render_bitmap(const Frame& frame, int width, int height, Color background, float scale) {
    // Pixel size is the logical size times scale, rounded: 100 by 50 at 1.25 gives 125 by 63.
    const auto pw = static_cast<UINT>(std::lround(width * scale)), ph = static_cast<UINT>(std::lround(height * scale));
    Com<IWICBitmap> bitmap;
    Com<ID2D1RenderTarget> rt;
    // A DPI of 96 times scale makes the Painter's scale equal to scale.
    const auto props = D2D1::RenderTargetProperties(D2D1_RENDER_TARGET_TYPE_DEFAULT,
                                                    D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED),
                                                    96.0f * scale, 96.0f * scale);
    if (FAILED(wic_->CreateBitmap(pw, ph, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad, bitmap.put())) ||
        FAILED(d2d_->CreateWicBitmapRenderTarget(bitmap.get(), &props, rt.put())))
        return {};
    rt->BeginDraw();
    rt->Clear(colour(background));
    paint(rt.get(), frame);
    // A failed EndDraw discards the bitmap and gives null.
    if (FAILED(rt->EndDraw())) return {};
    return bitmap;
}

bool save_png(IWICImagingFactory* wic, IWICBitmapSource* bitmap, const std::filesystem::path& file) {
    std::error_code ec;
    // A directory that cannot be made is not reported here; opening the file then fails and false
    // is returned.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    Com<IWICStream> stream;
    Com<IWICBitmapEncoder> encoder;
    Com<IWICBitmapFrameEncode> frame;
    UINT w = 0, h = 0;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    // Pictures are compared unpremultiplied, as PNG keeps them.
    Com<IWICFormatConverter> converter;
    // The converter turns premultiplied pixels into plain BGRA before encoding; any failing step
    // returns false.
    if (FAILED(bitmap->GetSize(&w, &h)) || FAILED(wic->CreateFormatConverter(converter.put())) ||
        FAILED(converter->Initialize(bitmap, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)) ||
        FAILED(wic->CreateStream(stream.put())) || FAILED(stream->InitializeFromFilename(file.wstring().c_str(), GENERIC_WRITE)) ||
        FAILED(wic->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put())) ||
        FAILED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) || FAILED(encoder->CreateNewFrame(frame.put(), nullptr)) ||
        FAILED(frame->Initialize(nullptr)) || FAILED(frame->SetSize(w, h)) || FAILED(frame->SetPixelFormat(&format)) ||
        FAILED(frame->WriteSource(converter.get(), nullptr)) || FAILED(frame->Commit()) || FAILED(encoder->Commit()))
        return false;
    return true;
}

Com<IWICBitmap> load_bitmap(IWICImagingFactory* wic, const std::filesystem::path& file) {
    Com<IWICBitmapDecoder> decoder;
    if (FAILED(wic->CreateDecoderFromFilename(file.wstring().c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                              decoder.put())))
        return {};
    // decode converts the first frame to premultiplied BGRA, or gives null.
    return decode(wic, decoder.get());
}

}  // namespace wyvern::kit::win32
