// Text the font lacks: split by the font that has it, measured and drawn alike.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/sample_frames.hpp"
#include "kit/win32/paint.hpp"
#include "kit/win32/picture_compare.hpp"

namespace wyvern::kit::win32 {
namespace {

namespace fs = std::filesystem;

}  // namespace

void PrintTo(const FontSpan& s, std::ostream* out) { *out << "[" << s.begin << ", " << s.end << ") font " << s.font << " x" << s.scale; }

namespace {

// A fallback standing in for the system's: Han in font 1, anything beyond the BMP in font 2
// (both answering in UTF-16 units, as DirectWrite does), nothing else.
FallbackMatch fake_fallback(std::wstring_view t) {
    auto han = [](wchar_t c) { return c >= 0x4E00 && c <= 0x9FFF; };
    auto high = [](wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; };
    std::size_t n = 0;
    if (han(t[0])) {
        while (n < t.size() && han(t[n])) ++n;
        return {n, 1, 1};
    }
    if (high(t[0])) {
        while (n + 1 < t.size() && high(t[n])) n += 2;
        return {n, 2, 1};
    }
    return {1, 0, 1};
}

TEST(SplitByFont, GivesWhatTheFontLacksToTheFontTheFallbackMaps) {
    struct Case {
        const char* name;
        std::string text;
        std::string lacks;  // one flag a code point: '.' the font has it, 'x' it lacks it
        std::vector<FontSpan> spans;
    };
    const std::vector<Case> cases = {
        {"all in the font", "ab", "..", {{0, 2, 0, 1}}},
        {"Han between Latin", "a\u4e2d\u6587b", ".xx.", {{0, 1, 0, 1}, {1, 3, 1, 1}, {3, 4, 0, 1}}},
        // Two UTF-16 units map one code point: the 'b' after it stays with the font.
        {"beyond the BMP", "a\U0001F600b", ".x.", {{0, 1, 0, 1}, {1, 2, 2, 1}, {2, 3, 0, 1}}},
        // Counted in code points, the emoji's two units would take the Han after it.
        {"fallback fonts in a row", "\U0001F600\u4e2d\U0001F601", "xxx", {{0, 1, 2, 1}, {1, 2, 1, 1}, {2, 3, 2, 1}}},
        // The selector and the accent go with the character before them, whatever has them.
        {"marks stay with their character", "\U0001F600\ufe0f\u4e2d\u0301a", "xxx..", {{0, 2, 2, 1}, {2, 4, 1, 1}, {4, 5, 0, 1}}},
        {"nothing has it", "a\u0378b", ".x.", {{0, 3, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<UINT32> cps = code_points(c.text);
        ASSERT_EQ(cps.size(), c.lacks.size());
        std::vector<bool> has;
        for (char f : c.lacks) has.push_back(f == '.');
        EXPECT_EQ(split_by_font(cps, has, fake_fallback), c.spans);
    }
}

TEST(SplitByFont, MovesOnWhenTheFallbackMapsNothingOrTooMuch) {
    const std::vector<UINT32> cps = code_points("\u4e2d\u6587\u5b57");
    const std::vector<bool> has(cps.size(), false);
    int calls = 0;
    auto nothing = [&](std::wstring_view) {
        ++calls;
        return FallbackMatch{0, 1, 1};
    };
    EXPECT_EQ(split_by_font(cps, has, nothing), (std::vector<FontSpan>{{0, 3, 1, 1}}));
    EXPECT_EQ(calls, 3);
    auto too_much = [](std::wstring_view t) { return FallbackMatch{t.size() + 5, 1, 1}; };
    EXPECT_EQ(split_by_font(cps, has, too_much), (std::vector<FontSpan>{{0, 3, 1, 1}}));
}

float advance_sum(const std::vector<DWriteText::GlyphRun>& runs, float size) {
    float sum = 0;
    for (const auto& r : runs)
        for (float a : r.advances) sum += a * size;
    return sum;
}

const FontSpec test_font{frames::test_font, 16, 400};

class TestFontText : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(text.add_font_file(fs::path(WYVERN_KIT_TEST_DATA) / "wyvern-box.ttf")); }
    DWriteText text;
};

// A selector after a character is drawn by no font as a box of its own.
TEST_F(TestFontText, InvisibleCharactersTheFontLacksTakeNoRoom) {
    EXPECT_FLOAT_EQ(text.width(test_font, "a\ufe0fb\u200d"), text.width(test_font, "ab"));
    EXPECT_EQ(text.glyphs(test_font, "a\ufe0fb").front().glyphs.size(), 2u);
}

// What a machine without a Han font the system's fallback finds lacks, said where a test fails for it.
constexpr const char* kNoHanFont =
    "no font with Han that Windows' fallback finds: under Wine 8, install fonts-droid-fallback and name it "
    "in place of \"Noto Sans CJK SC\", the only Han family Wine's fallback asks for "
    "(HKCU\\Software\\Wine\\Fonts\\Replacements, as scripts/test-windows does)";

TEST_F(TestFontText, HanTheFontLacksComesFromTheSystemsFallback) {
    const std::string line = "ab \u4e2d\u6587 cd";
    const auto& runs = text.glyphs(test_font, line);
    ASSERT_EQ(runs.size(), 3u) << kNoHanFont;
    EXPECT_EQ(runs[0].face->family, L"WyvernBox");
    EXPECT_NE(runs[1].face->family, L"WyvernBox") << kNoHanFont;
    EXPECT_EQ(runs[2].face->family, L"WyvernBox");
    ASSERT_EQ(runs[1].glyphs.size(), 2u);
    EXPECT_NE(runs[1].glyphs[0], 0) << kNoHanFont;
    EXPECT_NE(runs[1].glyphs[1], 0) << kNoHanFont;
    // Measured as drawn, and as wide as the fallback font's Han: a square of about an em.
    EXPECT_FLOAT_EQ(text.width(test_font, line), advance_sum(runs, test_font.size));
    const float han = text.width(test_font, "\u4e2d");
    EXPECT_NEAR(han, test_font.size, test_font.size * 0.2f);
    EXPECT_FLOAT_EQ(text.width(test_font, "a\u4e2d"), text.width(test_font, "a") + han);
}

// Painted, Han is not the box the test font draws for a character no font has.
TEST(TextFallback, PaintsHanRatherThanABox) {
    Renderer renderer;
    ASSERT_TRUE(renderer.text().add_font_file(fs::path(WYVERN_KIT_TEST_DATA) / "wyvern-box.ttf"));
    auto paint_text = [&](const std::string& s) {
        Frame frame = renderer.frame(Element::box().font(frames::test_font).text_size(32).child_text(s), 64, 48);
        Com<IWICBitmap> bitmap = renderer.render_bitmap(frame, 64, 48, rgb(0xFFFFFF));
        UINT w = 0, h = 0;
        return bitmap ? testing::pixels_of(bitmap.get(), w, h) : std::vector<std::uint32_t>{};
    };
    const auto han = paint_text("\u4e2d"), box = paint_text("\u0378"), blank = paint_text(" ");
    ASSERT_FALSE(han.empty());
    EXPECT_TRUE(han != blank) << "nothing drawn";
    EXPECT_TRUE(han != box) << "drawn as the box of a character no font has: " << kNoHanFont;
}

}  // namespace
}  // namespace wyvern::kit::win32
