/*
 * Turns UTF-8 text into DirectWrite glyph runs and widths for layout. code_points decodes the
 * text, and shape looks its glyphs up in the chosen face. Where some glyphs are missing,
 * split_by_font cuts the text into spans that map_fallback assigns to faces found by the system
 * fallback. measure and glyphs cache their results inside each face. face() resolves a family and
 * weight from the collections (added font files first, then the system's) and caches it, and
 * add_font_file clears that cache. Fallback faces live in fallback_faces_ and are referred to by a
 * 1-based index, with 0 meaning the face asked for.
 */
#include "kit/win32/text.hpp"

#include <algorithm>
#include <stdexcept>

namespace wyvern::kit::win32 {

std::vector<UINT32> code_points(std::string_view s) {
    std::vector<UINT32> out;
    // Each step consumes at least one byte and yields one code point, so there are never more code
    // points than bytes.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // Classifies the lead byte by its high bits: 0xxxxxxx takes no continuation bytes,
        // 110xxxxx one, 1110xxxx two, 11110xxx three. Any other lead, such as a stray continuation
        // byte, gets -1.
        int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
        // Keeps the payload bits of the lead. E.g. "é" is C3 A9: C3 & 0x1F = 0x03, and (0x03 << 6)
        // | (A9 & 0x3F) = 0xC0 | 0x29 = 0xE9.
        UINT32 cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = extra >= 0;
        for (int k = 1; ok && k <= extra; ++k) {
            // A sequence cut short by the end of the text is malformed.
            if (i + static_cast<std::size_t>(k) >= s.size()) {
                ok = false;
                break;
            }
            const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (c & 0x3F);
        }
        // A malformed sequence gives one U+FFFD and moves on by a single byte, so the next byte is
        // tried as a lead. E.g. E2 41 gives U+FFFD, then "A".
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

namespace {

// Characters drawn as part of the one before them: combining marks, joiners, variation selectors.
bool joins_previous(UINT32 c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xE0100 && c <= 0xE01EF) || c == 0x200D || c == 0x200C;
}

// Characters nothing shows: a font without them draws them as nothing rather than as a box.
bool invisible(UINT32 c) {
    return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

void append_utf16(std::wstring& out, UINT32 c) {
    // Code points above the BMP become a surrogate pair. E.g. U+1F600 less 0x10000 is 0xF600,
    // giving high 0xD800 + 0x3D = 0xD83D and low 0xDC00 + 0x200 = 0xDE00.
    if (c >= 0x10000 && c <= 0x10FFFF) {
        c -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<wchar_t>(c));
    }
}

}  // namespace

std::vector<FontSpan> split_by_font(const std::vector<UINT32>& cps, const std::vector<bool>& has, const FallbackMapper& fallback) {
    std::vector<FontSpan> out;
    // When the new piece touches the last span and has the same font and scale, the last span is
    // extended instead of adding one, so adjacent pieces merge.
    auto add = [&](std::size_t begin, std::size_t end, std::size_t font, float scale) {
        if (!out.empty() && out.back().end == begin && out.back().font == font && out.back().scale == scale) out.back().end = end;
        else out.push_back({begin, end, font, scale});
    };
    // Only indices that both vectors cover are split; extra entries in the longer one are ignored.
    const std::size_t n = std::min(cps.size(), has.size());
    std::size_t i = 0;
    while (i < n) {
        const bool kept = has[i];
        // The stretch runs while the flag matches, and a joining mark extends it whatever its own
        // flag. E.g. has = {1,0,1}, with cps[1] a combining accent, gives one kept span [0,3).
        std::size_t end = i + 1;
        while (end < n && (has[end] == kept || joins_previous(cps[end]))) ++end;
        if (kept) {
            add(i, end, 0, 1);
            i = end;
            continue;
        }
        // The stretch the font lacks, in UTF-16 as the fallback reads it, with where each
        // code point starts.
        std::wstring units;
        std::vector<std::size_t> starts;
        for (std::size_t k = i; k < end; ++k) {
            starts.push_back(units.size());
            append_utf16(units, cps[k]);
        }
        // A closing entry holds the total UTF-16 length, so starts[k - i] is defined for every k
        // up to end.
        starts.push_back(units.size());
        std::size_t at = i;
        while (at < end) {
            const std::size_t from = starts[at - i];
            // The fallback sees everything from this code point to the end of the stretch, and
            // reports how many UTF-16 units one font covers.
            const FallbackMatch m = fallback(std::wstring_view(units).substr(from));
            // Whole code points, at least one (a fallback that maps nothing still moves on),
            // and a mark goes along with its character.
            std::size_t next = at + 1;
            while (next < end && starts[next - i] - from < m.units) ++next;
            while (next < end && joins_previous(cps[next])) ++next;
            // A match that ends inside a code point takes all of it. With two surrogate pairs,
            // starts are {0, 2, 4}, and m.units = 3 moves next to 2, covering both. Font 0 means
            // no font matched, and such a span keeps scale 1.
            add(at, next, m.font, m.font ? m.scale : 1);
            at = next;
        }
        i = end;
    }
    return out;
}

// Looks up DWriteCreateFactory in dwrite.dll at run time and throws when it is missing or fails.
// The system collection and the system fallback are both optional.
DWriteText::DWriteText() {
    using CreateFactory = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);
    const auto create = system_function<CreateFactory>(L"dwrite.dll", "DWriteCreateFactory");
    if (!create || FAILED(create(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                 reinterpret_cast<IUnknown**>(factory_.put()))))
        throw std::runtime_error("DirectWrite is not available");
    Com<IDWriteFontCollection> system;
    // The system collection is the only one at first; add_font_file inserts later collections
    // ahead of it.
    if (SUCCEEDED(factory_->GetSystemFontCollection(system.put(), FALSE))) collections_.push_back(system);
    // Without IDWriteFactory2, fallback_ stays empty and map_fallback answers with no font.
    if (auto factory2 = factory_.as<IDWriteFactory2>()) factory2->GetSystemFontFallback(fallback_.put());
}

DWriteText::~DWriteText() = default;

bool DWriteText::add_font_file(const std::filesystem::path& file) {
    // A font set of the one file, as a collection of its own.
    auto factory5 = factory_.as<IDWriteFactory5>();
    // Font sets need IDWriteFactory5; without it the file is not added and false is returned.
    if (!factory5) return false;
    Com<IDWriteFontSetBuilder1> builder;
    Com<IDWriteFontFile> font_file;
    Com<IDWriteFontSet> set;
    Com<IDWriteFontCollection1> collection;
    if (FAILED(factory5->CreateFontSetBuilder(builder.put())) ||
        FAILED(factory5->CreateFontFileReference(file.wstring().c_str(), nullptr, font_file.put())) ||
        FAILED(builder->AddFontFile(font_file.get())) || FAILED(builder->CreateFontSet(set.put())) ||
        FAILED(factory5->CreateFontCollectionFromFontSet(set.get(), collection.put())))
        return false;
    // Put first so that find_family prefers the added families to the system's.
    collections_.insert(collections_.begin(), collection.as<IDWriteFontCollection>());
    // Faces already resolved might now resolve to an added family, so the face cache and the
    // width() shortcut are both dropped.
    faces_.clear();
    last_face_ = nullptr;
    return true;
}

// Returns the family from the first collection that has the name, or an empty pointer when none
// does.
Com<IDWriteFontFamily> DWriteText::find_family(const std::wstring& name) {
    for (const auto& c : collections_) {
        UINT32 index = 0;
        BOOL exists = FALSE;
        Com<IDWriteFontFamily> family;
        if (SUCCEEDED(c->FindFamilyName(name.c_str(), &index, &exists)) && exists &&
            SUCCEEDED(c->GetFontFamily(index, family.put())))
            return family;
    }
    return {};
}

// Leaves face.face empty when the font yields no face; callers test this to try the next font.
void DWriteText::make_face(Face& face, IDWriteFont* font) {
    if (FAILED(font->CreateFontFace(face.face.put()))) return;
    face.metrics = face.face;
    // A simulated face, such as one made bold, is rebuilt from the same files without simulations.
    // That plain copy serves as metrics, so its advances match the regular face.
    if (face.face->GetSimulations() != DWRITE_FONT_SIMULATIONS_NONE) {
        UINT32 count = 0;
        face.face->GetFiles(&count, nullptr);
        // GetFiles first reports the count, then fills the array with references. The loop below
        // releases them whatever the attempt's result.
        std::vector<IDWriteFontFile*> files(count, nullptr);
        Com<IDWriteFontFace> plain;
        if (count > 0 && SUCCEEDED(face.face->GetFiles(&count, files.data())) &&
            SUCCEEDED(factory_->CreateFontFace(face.face->GetType(), count, files.data(), face.face->GetIndex(),
                                               DWRITE_FONT_SIMULATIONS_NONE, plain.put())))
            face.metrics = plain;
        for (IDWriteFontFile* f : files)
            if (f) f->Release();
    }
    DWRITE_FONT_METRICS m{};
    face.face->GetMetrics(&m);
    // Clamped to at least 1 so that this division and later advance conversions never divide by
    // zero.
    face.units_per_em = std::max<float>(1, m.designUnitsPerEm);
    // E.g. an ascent of 1854 in a 2048-unit em is about 0.905 em.
    face.ascent = static_cast<float>(m.ascent) / face.units_per_em;
    face.descent = static_cast<float>(m.descent) / face.units_per_em;
}

DWriteText::Face& DWriteText::face(const FontSpec& spec) {
    // Keyed by the UTF-8 family and the weight only; size plays no part, since all metrics are
    // kept in ems.
    auto key = std::make_pair(spec.family, spec.weight);
    auto found = faces_.find(key);
    if (found != faces_.end()) return *found->second;
    std::vector<std::wstring> names;
    // The named family, or default_family when none is named, is tried first, then each of
    // fallback_families in order.
    names.push_back(spec.family.empty() ? std::wstring(default_family) : widen(spec.family));
    for (const wchar_t* f : fallback_families) names.emplace_back(f);
    auto face = std::make_unique<Face>();
    for (const std::wstring& name : names) {
        Com<IDWriteFontFamily> family = find_family(name);
        Com<IDWriteFont> font;
        // The weight is clamped to 1–999, the range DirectWrite weights take. A family that is
        // missing or has no matching font is skipped.
        if (!family || FAILED(family->GetFirstMatchingFont(static_cast<DWRITE_FONT_WEIGHT>(std::clamp(spec.weight, 1, 999)),
                                                           DWRITE_FONT_STRETCH_NORMAL, DWRITE_FONT_STYLE_NORMAL, font.put())))
            continue;
        make_face(*face, font.get());
        if (!face->face) continue;
        face->family = name;
        break;
    }
    // When no listed family yields a face, the first family of each collection is tried in turn.
    if (!face->face) {
        // No family of the list: the first the system has.
        for (const auto& c : collections_) {
            Com<IDWriteFontFamily> family;
            Com<IDWriteFont> font;
            if (c->GetFontFamilyCount() == 0 || FAILED(c->GetFontFamily(0, family.put())) ||
                FAILED(family->GetFirstMatchingFont(DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                                    DWRITE_FONT_STYLE_NORMAL, font.put())))
                continue;
            make_face(*face, font.get());
            if (face->face) break;
        }
    }
    // The face is cached even when no font was found, so the lookup is not repeated; shape then
    // returns no runs for it.
    return *faces_.emplace(key, std::move(face)).first->second;
}

namespace {

// The text the fallback is asked about, as DirectWrite reads it: one run, left to right, no
// locale. The object lives on the caller's stack for the one call.
class StretchSource final : public IDWriteTextAnalysisSource {
public:
    // Holds only a view of the text, so the text must outlive the source; map_fallback keeps both
    // on its stack.
    explicit StretchSource(std::wstring_view text) : text_(text) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (id == __uuidof(IUnknown) || id == __uuidof(IDWriteTextAnalysisSource)) {
            *out = static_cast<IDWriteTextAnalysisSource*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Reference counting does nothing and always returns 1, because the object is owned by the
    // stack and never freed through Release.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // At or beyond the end, it reports no text and a length of 0.
    HRESULT STDMETHODCALLTYPE GetTextAtPosition(UINT32 position, const WCHAR** text, UINT32* length) override {
        *text = position < text_.size() ? text_.data() + position : nullptr;
        *length = position < text_.size() ? static_cast<UINT32>(text_.size() - position) : 0;
        return S_OK;
    }
    // Gives all the text before position, read from the start of the view.
    HRESULT STDMETHODCALLTYPE GetTextBeforePosition(UINT32 position, const WCHAR** text, UINT32* length) override {
        *text = position > 0 && position <= text_.size() ? text_.data() : nullptr;
        *length = position <= text_.size() ? position : 0;
        return S_OK;
    }
    DWRITE_READING_DIRECTION STDMETHODCALLTYPE GetParagraphReadingDirection() override {
        return DWRITE_READING_DIRECTION_LEFT_TO_RIGHT;
    }
    // One empty locale name covers the rest of the text.
    HRESULT STDMETHODCALLTYPE GetLocaleName(UINT32 position, UINT32* length, const WCHAR** locale) override {
        *locale = L"";
        *length = position < text_.size() ? static_cast<UINT32>(text_.size() - position) : 0;
        return S_OK;
    }
    // No number substitution applies to the rest of the text.
    HRESULT STDMETHODCALLTYPE GetNumberSubstitution(UINT32 position, UINT32* length, IDWriteNumberSubstitution** substitution) override {
        *substitution = nullptr;
        *length = position < text_.size() ? static_cast<UINT32>(text_.size() - position) : 0;
        return S_OK;
    }

private:
    std::wstring_view text_;
};

// Prefers the en-us name, else the first one; returns an empty string on any failure.
std::wstring family_name(IDWriteFont* font) {
    Com<IDWriteFontFamily> family;
    Com<IDWriteLocalizedStrings> names;
    if (FAILED(font->GetFontFamily(family.put())) || FAILED(family->GetFamilyNames(names.put())) || names->GetCount() == 0) return {};
    UINT32 index = 0;
    BOOL exists = FALSE;
    if (FAILED(names->FindLocaleName(L"en-us", &index, &exists)) || !exists) index = 0;
    UINT32 length = 0;
    if (FAILED(names->GetStringLength(index, &length))) return {};
    // One extra slot holds the terminator GetString writes; it is trimmed off afterwards.
    std::wstring name(length + 1, L'\0');
    if (FAILED(names->GetString(index, name.data(), length + 1))) return {};
    name.resize(length);
    return name;
}

}  // namespace

// The returned font is 0 for none, or else a 1-based index into fallback_faces_.
FallbackMatch DWriteText::map_fallback(std::wstring_view text, const Face& f, int weight) {
    // With no fallback or no text, the whole text is reported as covered by no font.
    FallbackMatch none{text.size(), 0, 1};
    if (!fallback_ || text.empty()) return none;
    StretchSource source(text);
    const auto w = static_cast<DWRITE_FONT_WEIGHT>(std::clamp(weight, 1, 999));
    auto ask = [&](const wchar_t* base, Com<IDWriteFont>& font, UINT32& length, FLOAT& scale) {
        length = 0;
        scale = 1;
        return SUCCEEDED(fallback_->MapCharacters(&source, 0, static_cast<UINT32>(text.size()), nullptr, base, w,
                                                  DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, &length, font.put(), &scale));
    };
    Com<IDWriteFont> font;
    UINT32 length = 0;
    FLOAT scale = 1;
    // The current face's family is passed as the base family the fallback maps from.
    bool ok = ask(f.family.empty() ? nullptr : f.family.c_str(), font, length, scale);
    // The font asked for lacks these characters: some fallbacks answer with it all the same.
    if (ok && font && !f.family.empty() && family_name(font.get()) == f.family) ok = ask(nullptr, font, length, scale);
    // A failed or empty mapping reports one unit with no font.
    if (!ok || length == 0) return {1, 0, 1};
    if (!font) return {length, 0, 1};
    // Faces are shared by a key of family, weight, stretch, style and simulations joined by a
    // unit-separator character, so the same fallback font always maps to one index.
    std::wstring key = family_name(font.get());
    key += L'\x1f' + std::to_wstring(font->GetWeight()) + L'\x1f' + std::to_wstring(font->GetStretch()) + L'\x1f' +
           std::to_wstring(font->GetStyle()) + L'\x1f' + std::to_wstring(font->GetSimulations());
    auto found = fallback_index_.find(key);
    if (found == fallback_index_.end()) {
        auto face = std::make_unique<Face>();
        make_face(*face, font.get());
        if (!face->face) return {length, 0, 1};
        face->family = family_name(font.get());
        fallback_faces_.push_back(std::move(face));
        // Stores the size after the push, which is the 1-based index that shape subtracts one
        // from.
        found = fallback_index_.emplace(key, fallback_faces_.size()).first;
    }
    // A scale that is not positive is replaced by 1.
    return {length, found->second, scale > 0 ? scale : 1};
}

// A text's runs: the font's glyphs and design advances (in ems), and for what it lacks, the
// fallback's.
std::vector<DWriteText::GlyphRun> DWriteText::shape(Face& f, int weight, std::string_view text) {
    std::vector<GlyphRun> runs;
    if (!f.face) return runs;
    const std::vector<UINT32> cps = code_points(text);
    if (cps.empty()) return runs;
    // Glyph index 0 means the face has no glyph for that code point.
    std::vector<UINT16> glyphs(cps.size(), 0);
    f.face->GetGlyphIndices(cps.data(), static_cast<UINT32>(cps.size()), glyphs.data());
    std::vector<FontSpan> spans;
    // When every code point has a glyph, the whole text is one span of the face and the fallback
    // is not asked.
    if (std::find(glyphs.begin(), glyphs.end(), UINT16{0}) == glyphs.end()) {
        spans.push_back({0, cps.size(), 0, 1});
    } else {
        std::vector<bool> has(cps.size());
        for (std::size_t i = 0; i < cps.size(); ++i) has[i] = glyphs[i] != 0;
        spans = split_by_font(cps, has, [&](std::wstring_view t) { return map_fallback(t, f, weight); });
    }
    for (const FontSpan& span : spans) {
        GlyphRun run;
        // span.font counts fallback_faces_ from 1; 0 is the face asked for.
        run.face = span.font == 0 ? &f : fallback_faces_[span.font - 1].get();
        run.scale = span.scale;
        const auto count = static_cast<UINT32>(span.end - span.begin);
        std::vector<UINT16> ids(count, 0);
        // Spans of the asked face reuse the glyphs already looked up; fallback spans look theirs
        // up in their own face.
        if (span.font == 0) std::copy(glyphs.begin() + static_cast<std::ptrdiff_t>(span.begin), glyphs.begin() + static_cast<std::ptrdiff_t>(span.end), ids.begin());
        else run.face->face->GetGlyphIndices(cps.data() + span.begin, count, ids.data());
        std::vector<DWRITE_GLYPH_METRICS> metrics(count);
        // Advances come from the metrics face, which for a simulated face is its plain copy.
        run.face->metrics->GetDesignGlyphMetrics(ids.data(), count, metrics.data(), FALSE);
        for (UINT32 k = 0; k < count; ++k) {
            // An invisible character the face lacks is dropped instead of being drawn as a missing
            // glyph.
            if (ids[k] == 0 && invisible(cps[span.begin + k])) continue;
            run.glyphs.push_back(ids[k]);
            // Design units become ems of the line's size, times the fallback scale. E.g. 1229
            // units at 2048 per em and scale 1 is about 0.6 em.
            run.advances.push_back(static_cast<float>(metrics[k].advanceWidth) / run.face->units_per_em * run.scale);
        }
        // A span whose characters were all dropped adds no run.
        if (!run.glyphs.empty()) runs.push_back(std::move(run));
    }
    return runs;
}

// Widths are cached in the face by exact text and in ems; width() multiplies them by the size.
float DWriteText::measure(Face& f, int weight, std::string_view text) {
    auto found = f.widths.find(std::string(text));
    if (found != f.widths.end()) return found->second;
    float total = 0;
    for (const GlyphRun& run : shape(f, weight, text))
        for (float a : run.advances) total += a;
    f.widths.emplace(std::string(text), total);
    return total;
}

float DWriteText::width(const FontSpec& font, std::string_view text) {
    // Texts come font by font: the last face is kept at hand.
    if (!last_face_ || last_font_.family != font.family || last_font_.weight != font.weight) {
        // Compared by family and weight only, matching the face cache key, since size merely
        // multiplies the result.
        last_face_ = &face(font);
        last_font_ = font;
    }
    // E.g. 2.5 em at size 16 gives 40.
    return measure(*last_face_, font.weight, text) * font.size;
}

float DWriteText::content_height(const FontSpec& font) {
    const Face& f = face(font);
    // Ascent plus descent in ems, times the size; 0 for a face with no font.
    return (f.ascent + f.descent) * font.size;
}

const std::vector<DWriteText::GlyphRun>& DWriteText::glyphs(const FontSpec& font, const std::string& line) {
    Face& f = face(font);
    // Shaping is handed to cached_line as a callback, together with the face's line cache.
    return cached_line(f.lines, line, [&] { return shape(f, font.weight, line); });
}

}  // namespace wyvern::kit::win32
