#pragma once

#include "kit/win32/window.hpp"

namespace wyvern::bench {

// A Direct2D target over a WIC bitmap of the window's size, the frame benchmarks' offscreen
// painting; empty when it cannot be made.
struct Offscreen {
    kit::win32::Com<IWICBitmap> bitmap;
    kit::win32::Com<ID2D1RenderTarget> target;

    Offscreen(kit::win32::Renderer& renderer, const kit::Frame& first, int width, int height) {
        bitmap = renderer.render_bitmap(first, width, height, kit::rgb(0x1C1C1C));
        const auto props = D2D1::RenderTargetProperties(
            D2D1_RENDER_TARGET_TYPE_DEFAULT,
            D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED));
        if (bitmap && FAILED(renderer.d2d()->CreateWicBitmapRenderTarget(bitmap.get(), &props, target.put())))
            target = {};
    }
    explicit operator bool() const { return bitmap && target; }

    void paint(kit::win32::Renderer& renderer, const kit::Frame& frame) {
        target->BeginDraw();
        target->Clear(D2D1::ColorF(0x1C1C1C));
        renderer.paint(target.get(), frame);
        target->EndDraw();
    }
};

}  // namespace wyvern::bench
