#pragma once

#include <filesystem>
#include <functional>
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

// A stretch [begin, end) of a text's code points drawn with one font: 0 is the font asked for,
// k > 0 the k-th font the system's fallback found; `scale` multiplies the em size.
struct FontSpan {
    std::size_t begin = 0, end = 0;
    std::size_t font = 0;
    float scale = 1;
    bool operator==(const FontSpan&) const = default;
};

// What the system's fallback draws the start of a UTF-16 text with: how many UTF-16 units of it
// one font has, and which (0: none).
struct FallbackMatch {
    std::size_t units = 0;
    std::size_t font = 0;
    float scale = 1;
};
using FallbackMapper = std::function<FallbackMatch(std::wstring_view)>;

// Splits a text by the font that draws each character: what the asked font has (`has`, one
// flag a code point) stays with it, and each stretch it lacks goes to the fonts `fallback` maps.
// A combining mark or joiner stays with the character before it.
std::vector<FontSpan> split_by_font(const std::vector<UINT32>& code_points, const std::vector<bool>& has,
                                    const FallbackMapper& fallback);

// Text measured and drawn with DirectWrite font faces. Advances come from the fonts' design
// metrics without kerning, so a word measures the same at every size and position, and a line
// is drawn with exactly the advances it was measured with. A character the font lacks is taken
// from the font the system's fallback finds for it (Windows 8.1 and later), in measuring and
// drawing alike.
class DWriteText final : public kit::TextMeasurer {
public:
    DWriteText();
    ~DWriteText() override;

    // Adds a font file's families to those the host may pick, before the system's.
    bool add_font_file(const std::filesystem::path& file);

    float width(const FontSpec& font, std::string_view text) override;
    float content_height(const FontSpec& font) override;

    struct Face;
    // Part of a line drawn with one face: its glyphs and their advances in ems of the line's
    // font size; the face is drawn at `scale` times that size.
    struct GlyphRun {
        Face* face = nullptr;
        float scale = 1;
        std::vector<UINT16> glyphs;
        std::vector<float> advances;
    };
    struct Face {
        Com<IDWriteFontFace> face;
        // Measures: a made-bold face keeps the advances of the regular one, as browsers do.
        Com<IDWriteFontFace> metrics;
        std::wstring family;  // the family found
        float units_per_em = 1;
        float ascent = 0, descent = 0;  // in ems
        // Word widths in ems.
        std::unordered_map<std::string, float> widths;
        LineCache<std::vector<GlyphRun>> lines;
    };
    // The face for a font (family, weight); a missing family resolves to a fallback.
    Face& face(const FontSpec& font);
    // A line's glyph runs; kept while the line keeps showing.
    const std::vector<GlyphRun>& glyphs(const FontSpec& font, const std::string& line);
    IDWriteFactory* factory() const { return factory_.get(); }

private:
    Com<IDWriteFontFamily> find_family(const std::wstring& name);
    void make_face(Face& face, IDWriteFont* font);
    float measure(Face& f, int weight, std::string_view text);
    std::vector<GlyphRun> shape(Face& f, int weight, std::string_view text);
    FallbackMatch map_fallback(std::wstring_view text, const Face& f, int weight);

    Com<IDWriteFactory> factory_;
    Com<IDWriteFontFallback> fallback_;  // none before Windows 8.1
    // Faces the fallback found (runs point at them), and their index by font.
    std::vector<std::unique_ptr<Face>> fallback_faces_;
    std::map<std::wstring, std::size_t> fallback_index_;
    std::vector<Com<IDWriteFontCollection>> collections_;  // added fonts first, then the system's
    std::map<std::pair<std::string, int>, std::unique_ptr<Face>> faces_;
    FontSpec last_font_;
    Face* last_face_ = nullptr;
};

// UTF-8 to code points; a malformed sequence becomes U+FFFD.
std::vector<UINT32> code_points(std::string_view utf8);

}  // namespace wyvern::kit::win32
