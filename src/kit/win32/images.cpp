/*
 * Loads pictures through WIC, caches them by origin and path, and keeps a few resized copies of
 * each. image is the single entry point: it decodes from a file or from bytes supplied by the
 * installed asset source, turning the first frame into premultiplied BGRA through decode, and it
 * records failures as null entries so they are never retried. natural_size and scaled both go
 * through image, so a picture is decoded at most once whichever is asked for first. scaled copies
 * the pixels out, resizes them with scale_pixels (a separable filter that runs across, then down)
 * and wraps the result in a new WIC bitmap kept in a small most-recent-first list.
 */
#include "kit/win32/images.hpp"

#include <algorithm>
#include <cmath>

#include "kit/asset_source.hpp"

namespace wyvern::kit::win32 {

namespace {

// One source pixel's share of a target pixel: its index along the axis and the weight its channels
// are multiplied by.
struct Tap {
    UINT index;
    float weight;
};

// For each target pixel along one axis, the source pixels it takes and their weights.
std::vector<std::vector<Tap>> taps(UINT from, UINT to) {
    // One tap list per target pixel; ratio is source pixels per target pixel, e.g. 10 to 4 gives
    // 2.5.
    std::vector<std::vector<Tap>> out(to);
    const double ratio = static_cast<double>(from) / to;
    for (UINT i = 0; i < to; ++i) {
        auto& t = out[i];
        // Shrinking: target pixel i covers the source span [i*ratio, (i+1)*ratio), and each source
        // pixel overlapping it is weighted by overlap/ratio so the weights sum to 1; from 10 to 4,
        // pixel 1 spans 2.5 to 5.0, so source 2 gets 0.2 and sources 3 and 4 get 0.4 each.
        if (to < from) {
            const double start = i * ratio, end = (i + 1) * ratio;
            for (auto k = static_cast<UINT>(start); k < from && k < end; ++k) {
                const double overlap = std::min<double>(k + 1, end) - std::max<double>(k, start);
                if (overlap > 0) t.push_back({k, static_cast<float>(overlap / ratio)});
            }
        } else {
            // Growing or same size: the target pixel's centre mapped into source space, clamped to
            // the first and last pixel so edges repeat; from 2 to 4 (ratio 0.5), target 1 maps to
            // 0.25, giving weights 0.75 on pixel 0 and 0.25 on pixel 1, and target 0 maps to
            // -0.25, clamped to 0.
            const double centre = std::clamp((i + 0.5) * ratio - 0.5, 0.0, static_cast<double>(from - 1));
            const auto k = static_cast<UINT>(centre);
            const auto f = static_cast<float>(centre - k);
            t.push_back({k, 1 - f});
            // No second tap when the centre falls exactly on a pixel (always the case at equal
            // sizes) or on the last one.
            if (f > 0 && k + 1 < from) t.push_back({k + 1, f});
        }
    }
    return out;
}

}  // namespace

// Channels are handled as four independent bytes, so the filter does not depend on their order;
// stride lets source rows be longer than width.
std::vector<std::uint32_t> scale_pixels(const std::uint32_t* source, UINT width, UINT height, UINT stride, UINT to_width,
                                        UINT to_height) {
    const auto across = taps(width, to_width), down = taps(height, to_height);
    // Across first, into floats per channel, then down.
    std::vector<float> rows(static_cast<std::size_t>(height) * to_width * 4);
    // First pass: every source row is resampled horizontally into rows, kept as floats so rounding
    // happens only once, at the end.
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < to_width; ++x) {
            float acc[4] = {};
            for (const Tap& t : across[x]) {
                const std::uint32_t p = source[static_cast<std::size_t>(y) * stride + t.index];
                // Channel c is byte c of the pixel, lowest byte first.
                for (int c = 0; c < 4; ++c) acc[c] += t.weight * static_cast<float>((p >> (8 * c)) & 0xFF);
            }
            std::copy(acc, acc + 4, &rows[(static_cast<std::size_t>(y) * to_width + x) * 4]);
        }
    std::vector<std::uint32_t> out(static_cast<std::size_t>(to_width) * to_height);
    // Second pass: each output pixel sums its column of the intermediate rows with the vertical
    // taps.
    for (UINT y = 0; y < to_height; ++y)
        for (UINT x = 0; x < to_width; ++x) {
            float acc[4] = {};
            for (const Tap& t : down[y])
                for (int c = 0; c < 4; ++c) acc[c] += t.weight * rows[(static_cast<std::size_t>(t.index) * to_width + x) * 4 + c];
            std::uint32_t p = 0;
            for (int c = 0; c < 4; ++c)
                p |= static_cast<std::uint32_t>(std::clamp(std::lround(acc[c]), 0L, 255L)) << (8 * c);
            out[static_cast<std::size_t>(y) * to_width + x] = p;
        }
    return out;
}

// Any failing step gives null; CacheOnLoad makes the bitmap hold its own converted pixels instead
// of reading through the converter later.
Com<IWICBitmap> decode(IWICImagingFactory* factory, IWICBitmapDecoder* decoder) {
    Com<IWICBitmapFrameDecode> frame;
    Com<IWICFormatConverter> converter;
    Com<IWICBitmap> bitmap;
    if (!decoder || FAILED(decoder->GetFrame(0, frame.put())) || FAILED(factory->CreateFormatConverter(converter.put())) ||
        FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)) ||
        FAILED(factory->CreateBitmapFromSource(converter.get(), WICBitmapCacheOnLoad, bitmap.put())))
        return {};
    return bitmap;
}

// A cached entry is returned even when it is null, so a picture that failed once is never decoded
// again.
IWICBitmap* WicImages::image(Element::ImageOrigin origin, const std::string& path) {
    Key key{static_cast<int>(origin), path};
    auto found = images_.find(key);
    if (found != images_.end()) return found->second.get();
    Com<IWICBitmapDecoder> decoder;
    Com<IWICStream> stream;
    HRESULT hr = E_FAIL;
    // File origins open the path directly; other origins need an installed asset source, and
    // without one hr stays E_FAIL and null is cached.
    if (origin == Element::ImageOrigin::File) {
        hr = factory_->CreateDecoderFromFilename(widen(path).c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                 decoder.put());
    } else if (auto source = kit::installed_asset_source()) {
        // Missing or empty bytes, or a stream that cannot be made, leave hr failing.
        if (auto bytes = source->load_asset(path); bytes && !bytes->empty() &&
                                                    SUCCEEDED(factory_->CreateStream(stream.put())) &&
                                                    SUCCEEDED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes->data()),
                                                                                           static_cast<DWORD>(bytes->size()))))
            hr = factory_->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put());
    }
    Com<IWICBitmap> bitmap = SUCCEEDED(hr) ? decode(factory_, decoder.get()) : Com<IWICBitmap>();
    // The map owns the bitmap; callers get a borrowed pointer that stays valid for as long as the
    // entry stays in the map.
    return images_.emplace(key, std::move(bitmap)).first->second.get();
}

std::optional<std::pair<float, float>> WicImages::natural_size(Element::ImageOrigin origin, const std::string& path) {
    IWICBitmap* img = image(origin, path);
    UINT w = 0, h = 0;
    // An unloadable picture or one with zero width or height has no natural size.
    if (!img || FAILED(img->GetSize(&w, &h)) || w == 0 || h == 0) return std::nullopt;
    return std::make_pair(static_cast<float>(w), static_cast<float>(h));
}

IWICBitmap* WicImages::scaled(Element::ImageOrigin origin, const std::string& path, UINT width, UINT height) {
    IWICBitmap* source = image(origin, path);
    UINT w = 0, h = 0;
    // Unloaded pictures, a zero target size or a failed size query all fall back to the picture
    // itself (possibly null); the exact size is never copied.
    if (!source || width == 0 || height == 0 || FAILED(source->GetSize(&w, &h))) return source;
    if (w == width && h == height) return source;
    constexpr std::size_t sizes_kept = 4;
    // The per-picture list is created empty the first time this picture is scaled.
    auto& kept = scaled_[Key{static_cast<int>(origin), path}];
    auto same = [&](const Com<IWICBitmap>& b) {
        UINT bw = 0, bh = 0;
        b->GetSize(&bw, &bh);
        return bw == width && bh == height;
    };
    auto found = std::find_if(kept.begin(), kept.end(), same);
    if (found != kept.end()) {
        // A hit moves to the front, so the back is always the least recently used size and is the
        // one dropped below.
        std::rotate(kept.begin(), found, found + 1);
        return kept.front().get();
    }
    // WIC's own scalers differ between systems (some fall back to the nearest pixel), so the
    // filter is ours and the picture looks the same everywhere.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    WICRect all{0, 0, static_cast<INT>(w), static_cast<INT>(h)};
    if (FAILED(source->CopyPixels(&all, w * 4, static_cast<UINT>(pixels.size() * 4), reinterpret_cast<BYTE*>(pixels.data()))))
        return source;
    std::vector<std::uint32_t> out = scale_pixels(pixels.data(), w, h, w, width, height);
    Com<IWICBitmap> bitmap;
    if (FAILED(factory_->CreateBitmapFromMemory(width, height, GUID_WICPixelFormat32bppPBGRA, width * 4,
                                                static_cast<UINT>(out.size() * 4), reinterpret_cast<BYTE*>(out.data()),
                                                bitmap.put())))
        return source;
    // At most sizes_kept copies per picture; the oldest makes room for the new one.
    if (kept.size() == sizes_kept) kept.pop_back();
    kept.insert(kept.begin(), bitmap);
    return kept.front().get();
}

}  // namespace wyvern::kit::win32
