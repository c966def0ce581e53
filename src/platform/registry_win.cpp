#include "platform/platform.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwchar>

#include "platform/windows_layer.hpp"

namespace wyvern::platform {

std::optional<std::string> Platform::reg_value(const RegValueName& name) const {
    // Read as UTF-16 from the registry itself: reg.exe's output is in the OEM code page and
    // ends a value at its first line break.
    HKEY root = name.root == RegRoot::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const std::wstring key = windows::widen(name.key);
    const std::wstring value = windows::widen(name.value);
    const wchar_t* value_name = value.empty() ? nullptr : value.c_str();
    // REG_SZ takes in REG_EXPAND_SZ too, expanded.
    constexpr DWORD kTexts = RRF_RT_REG_SZ;
    std::wstring data;
    // The value may grow between the size query and the read; an expanded one may need more
    // room than the size query said.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD bytes = 0;
        if (::RegGetValueW(root, key.c_str(), value_name, kTexts, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
            return std::nullopt;
        data.assign(bytes / sizeof(wchar_t) + 1 + attempt * 256, L'\0');
        bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        const LSTATUS status = ::RegGetValueW(root, key.c_str(), value_name, kTexts, nullptr, data.data(), &bytes);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) return std::nullopt;
        data.resize(std::wcslen(data.c_str()));
        return windows::narrow(data);
    }
    return std::nullopt;
}

}  // namespace wyvern::platform
