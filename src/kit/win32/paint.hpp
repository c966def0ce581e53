#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <d2d1.h>

#include "kit/win32/com.hpp"
#include "kit/win32/images.hpp"
#include "kit/win32/text.hpp"
#include "kit/layout.hpp"

namespace wyvern::kit::win32 {

// Replays the commands on a Direct2D target whose units are logical pixels (its DPI gives the
// scale). The target is between BeginDraw and EndDraw.
void paint(ID2D1RenderTarget* target, const DrawList& commands, WicImages& images, DWriteText& text);

// Everything needed to turn element trees into pixels with Direct2D, DirectWrite and WIC,
// kept between frames. Made and used on one thread.
class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    Frame frame(Element root, float width, float height, const std::set<std::string>* hovered = nullptr,
                std::map<std::string, float>* scroll_offsets = nullptr);
    void paint(ID2D1RenderTarget* target, const Frame& frame);
    // Paints a frame into a new bitmap of its logical size times `scale`, on `background`.
    Com<IWICBitmap> render_bitmap(const Frame& frame, int width, int height, Color background, float scale = 1);

    DWriteText& text() { return *text_; }
    WicImages& images() { return *images_; }
    ID2D1Factory* d2d() const { return d2d_.get(); }
    IWICImagingFactory* wic() const { return wic_.get(); }

private:
    bool com_ = false;
    Com<ID2D1Factory> d2d_;
    Com<IWICImagingFactory> wic_;
    std::unique_ptr<DWriteText> text_;
    std::unique_ptr<WicImages> images_;
};

// Writes a bitmap as a PNG file; false when that fails.
bool save_png(IWICImagingFactory* wic, IWICBitmapSource* bitmap, const std::filesystem::path& file);
// Reads a PNG or JPEG file as premultiplied BGRA; null when that fails.
Com<IWICBitmap> load_bitmap(IWICImagingFactory* wic, const std::filesystem::path& file);

}  // namespace wyvern::kit::win32
