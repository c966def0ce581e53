#include "kit/win32/text.hpp"

#include <algorithm>
#include <stdexcept>

namespace wyvern::kit::win32 {

std::vector<UINT32> code_points(std::string_view s) {
    std::vector<UINT32> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
        UINT32 cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = extra >= 0;
        for (int k = 1; ok && k <= extra; ++k) {
            if (i + static_cast<std::size_t>(k) >= s.size()) {
                ok = false;
                break;
            }
            const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (c & 0x3F);
        }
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

DWriteText::DWriteText() {
    using CreateFactory = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);
    const auto create = system_function<CreateFactory>(L"dwrite.dll", "DWriteCreateFactory");
    if (!create || FAILED(create(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                 reinterpret_cast<IUnknown**>(factory_.put()))))
        throw std::runtime_error("DirectWrite is not available");
    Com<IDWriteFontCollection> system;
    if (SUCCEEDED(factory_->GetSystemFontCollection(system.put(), FALSE))) collections_.push_back(system);
}

DWriteText::~DWriteText() = default;

bool DWriteText::add_font_file(const std::filesystem::path& file) {
    // A font set of the one file, as a collection of its own.
    auto factory5 = factory_.as<IDWriteFactory5>();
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
    collections_.insert(collections_.begin(), collection.as<IDWriteFontCollection>());
    faces_.clear();
    last_face_ = nullptr;
    return true;
}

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

DWriteText::Face& DWriteText::face(const FontSpec& spec) {
    auto key = std::make_pair(spec.family, spec.weight);
    auto found = faces_.find(key);
    if (found != faces_.end()) return *found->second;
    std::vector<std::wstring> names;
    names.push_back(spec.family.empty() ? std::wstring(default_family) : widen(spec.family));
    for (const wchar_t* f : fallback_families) names.emplace_back(f);
    auto face = std::make_unique<Face>();
    for (const std::wstring& name : names) {
        Com<IDWriteFontFamily> family = find_family(name);
        Com<IDWriteFont> font;
        if (!family || FAILED(family->GetFirstMatchingFont(static_cast<DWRITE_FONT_WEIGHT>(std::clamp(spec.weight, 1, 999)),
                                                           DWRITE_FONT_STRETCH_NORMAL, DWRITE_FONT_STYLE_NORMAL, font.put())))
            continue;
        if (FAILED(font->CreateFontFace(face->face.put()))) continue;
        face->family = name;
        break;
    }
    if (!face->face) {
        // No family of the list: the first the system has.
        for (const auto& c : collections_) {
            Com<IDWriteFontFamily> family;
            Com<IDWriteFont> font;
            if (c->GetFontFamilyCount() == 0 || FAILED(c->GetFontFamily(0, family.put())) ||
                FAILED(family->GetFirstMatchingFont(DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                                    DWRITE_FONT_STYLE_NORMAL, font.put())) ||
                FAILED(font->CreateFontFace(face->face.put())))
                continue;
            break;
        }
    }
    if (face->face) {
        face->metrics = face->face;
        if (face->face->GetSimulations() != DWRITE_FONT_SIMULATIONS_NONE) {
            UINT32 count = 0;
            face->face->GetFiles(&count, nullptr);
            std::vector<IDWriteFontFile*> files(count, nullptr);
            Com<IDWriteFontFace> plain;
            if (count > 0 && SUCCEEDED(face->face->GetFiles(&count, files.data())) &&
                SUCCEEDED(factory_->CreateFontFace(face->face->GetType(), count, files.data(), face->face->GetIndex(),
                                                   DWRITE_FONT_SIMULATIONS_NONE, plain.put())))
                face->metrics = plain;
            for (IDWriteFontFile* f : files)
                if (f) f->Release();
        }
        DWRITE_FONT_METRICS m{};
        face->face->GetMetrics(&m);
        face->units_per_em = std::max<float>(1, m.designUnitsPerEm);
        face->ascent = static_cast<float>(m.ascent) / face->units_per_em;
        face->descent = static_cast<float>(m.descent) / face->units_per_em;
    }
    return *faces_.emplace(key, std::move(face)).first->second;
}

namespace {
// Glyphs and design advances (in ems) of a text.
void shape(DWriteText::Face& f, std::string_view text, std::vector<UINT16>& glyphs, std::vector<float>* advances, float* total) {
    std::vector<UINT32> cps = code_points(text);
    glyphs.assign(cps.size(), 0);
    if (!f.face || cps.empty()) {
        if (total) *total = 0;
        return;
    }
    f.face->GetGlyphIndices(cps.data(), static_cast<UINT32>(cps.size()), glyphs.data());
    std::vector<DWRITE_GLYPH_METRICS> metrics(glyphs.size());
    f.metrics->GetDesignGlyphMetrics(glyphs.data(), static_cast<UINT32>(glyphs.size()), metrics.data(), FALSE);
    float sum = 0;
    if (advances) advances->resize(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const float a = static_cast<float>(metrics[i].advanceWidth) / f.units_per_em;
        if (advances) (*advances)[i] = a;
        sum += a;
    }
    if (total) *total = sum;
}
}  // namespace

float DWriteText::measure(Face& f, std::string_view text) {
    auto found = f.widths.find(std::string(text));
    if (found != f.widths.end()) return found->second;
    std::vector<UINT16> glyphs;
    float total = 0;
    shape(f, text, glyphs, nullptr, &total);
    f.widths.emplace(std::string(text), total);
    return total;
}

float DWriteText::width(const FontSpec& font, std::string_view text) {
    // Texts come font by font: the last face is kept at hand.
    if (!last_face_ || last_font_.family != font.family || last_font_.weight != font.weight) {
        last_face_ = &face(font);
        last_font_ = font;
    }
    return measure(*last_face_, text) * font.size;
}

float DWriteText::content_height(const FontSpec& font) {
    const Face& f = face(font);
    return (f.ascent + f.descent) * font.size;
}

const std::pair<std::vector<UINT16>, std::vector<float>>& DWriteText::glyphs(const FontSpec& font, const std::string& line) {
    Face& f = face(font);
    return cached_line(f.lines, line, [&] {
        std::pair<std::vector<UINT16>, std::vector<float>> run;
        shape(f, line, run.first, &run.second, nullptr);
        return run;
    });
}

}  // namespace wyvern::kit::win32
