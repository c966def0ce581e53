#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <dwrite_3.h>

#include "kit/win32/com.hpp"
#include "kit/layout.hpp"
#include "kit/line_cache.hpp"

namespace wyvern::kit::win32 {

// The family asked for when an element names none, and what is tried, in order, when a family
// is missing: DirectWrite does not fall back on every system (under Wine a missing family
// fails the layout), so the host picks one that exists.
inline constexpr const wchar_t* default_family = L"Segoe UI";
inline constexpr const wchar_t* fallback_families[] = {L"Segoe UI", L"Tahoma", L"Arial", L"Liberation Sans", L"DejaVu Sans"};

// Text measured and drawn with DirectWrite font faces. Advances come from the fonts' design
// metrics without kerning, so a word measures the same at every size and position, and a line
// is drawn with exactly the advances it was measured with.
class DWriteText final : public kit::TextMeasurer {
public:
    DWriteText();
    ~DWriteText() override;

    // Adds a font file's families to those the host may pick, before the system's.
    bool add_font_file(const std::filesystem::path& file);

    float width(const FontSpec& font, std::string_view text) override;
    float content_height(const FontSpec& font) override;

    struct Face {
        Com<IDWriteFontFace> face;
        // Measures: a made-bold face keeps the advances of the regular one, as browsers do.
        Com<IDWriteFontFace> metrics;
        std::wstring family;  // the family found
        float units_per_em = 1;
        float ascent = 0, descent = 0;  // in ems
        // Word widths in ems.
        std::unordered_map<std::string, float> widths;
        LineCache<std::pair<std::vector<UINT16>, std::vector<float>>> lines;
    };
    // The face for a font (family, weight); a missing family resolves to a fallback.
    Face& face(const FontSpec& font);
    // A line's glyphs and their advances in ems; kept while the line keeps showing.
    const std::pair<std::vector<UINT16>, std::vector<float>>& glyphs(const FontSpec& font, const std::string& line);
    IDWriteFactory* factory() const { return factory_.get(); }

private:
    Com<IDWriteFontFamily> find_family(const std::wstring& name);
    float measure(Face& f, std::string_view text);

    Com<IDWriteFactory> factory_;
    std::vector<Com<IDWriteFontCollection>> collections_;  // added fonts first, then the system's
    std::map<std::pair<std::string, int>, std::unique_ptr<Face>> faces_;
    FontSpec last_font_;
    Face* last_face_ = nullptr;
};

// UTF-8 to code points; a malformed sequence becomes U+FFFD.
std::vector<UINT32> code_points(std::string_view utf8);

}  // namespace wyvern::kit::win32
