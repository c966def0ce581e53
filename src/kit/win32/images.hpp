#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <wincodec.h>

#include "kit/win32/com.hpp"
#include "kit/layout.hpp"

namespace wyvern::kit::win32 {

// Pictures decoded by WIC (PNG, JPEG) as premultiplied BGRA, by origin and path; a failed load
// is remembered as none.
class WicImages final : public kit::ImageSizes {
public:
    explicit WicImages(IWICImagingFactory* factory) : factory_(factory) {}
    std::optional<std::pair<float, float>> natural_size(Element::ImageOrigin origin, const std::string& path) override;
    // Null when the picture cannot be loaded.
    IWICBitmap* image(Element::ImageOrigin origin, const std::string& path);
    // The picture smoothly scaled to a size in device pixels. The last few sizes asked for are
    // kept per picture (one icon shows at several sizes), so a still window scales nothing and
    // a resized one stays bounded.
    IWICBitmap* scaled(Element::ImageOrigin origin, const std::string& path, UINT width, UINT height);

private:
    using Key = std::pair<int, std::string>;
    IWICImagingFactory* factory_;
    std::map<Key, Com<IWICBitmap>> images_;
    std::map<Key, std::vector<Com<IWICBitmap>>> scaled_;  // most recent first
};

// Decodes the first frame a decoder holds as premultiplied BGRA; null when that fails.
Com<IWICBitmap> decode(IWICImagingFactory* factory, IWICBitmapDecoder* decoder);

// Premultiplied BGRA pixels scaled to a new size: averaged over each target pixel's footprint
// when shrinking, bilinear when growing.
std::vector<std::uint32_t> scale_pixels(const std::uint32_t* source, UINT width, UINT height, UINT stride_pixels,
                                        UINT to_width, UINT to_height);

}  // namespace wyvern::kit::win32
