// The program's Windows resources, linked into this test program as into the launcher: the
// icon made from the program's picture in assets/, the project's version, and the application manifest.
// Wine 8 reports every process as per-monitor DPI aware, manifest or not, so only the
// manifest's text is checked here.
#include <string>
#include <string_view>

#include <windows.h>

#include <gtest/gtest.h>

#include "prism/instance_files.hpp"

namespace {

std::string_view resource(LPCWSTR name, LPCWSTR type) {
    HRSRC found = ::FindResourceW(nullptr, name, type);
    if (!found) return {};
    HGLOBAL loaded = ::LoadResource(nullptr, found);
    return {static_cast<const char*>(::LockResource(loaded)), ::SizeofResource(nullptr, found)};
}

TEST(ProgramResources, IconIsTheProgramsPicture) {
    // The group names one image of 256 x 256 (0 in its directory), the PNG stored as it is,
    // the very picture written as Prism Launcher's instance icon.
    const std::string_view group = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));
    ASSERT_EQ(group.size(), 6u + 14u);
    EXPECT_EQ(group[6], 0);
    EXPECT_EQ(group[7], 0);
    const std::string_view image = resource(MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(3));
    const auto picture = wyvern::prism::prism_icon_png();
    EXPECT_EQ(image, std::string_view(reinterpret_cast<const char*>(picture.data()), picture.size()));
    HICON icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    ASSERT_NE(icon, nullptr) << ::GetLastError();
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon, &info));
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_GT(bitmap.bmWidth, 0);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ::DestroyIcon(icon);
}

TEST(ProgramResources, VersionIsTheProjects) {
    wchar_t path[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path, &ignored);
    ASSERT_GT(size, 0u);
    std::string data(size, '\0');
    ASSERT_TRUE(::GetFileVersionInfoW(path, 0, size, data.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const std::string version = std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwProductVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwProductVersionLS));
    EXPECT_EQ(version, WYVERN_VERSION);
    wchar_t* text = nullptr;
    ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\StringFileInfo\\040904B0\\ProductVersion", reinterpret_cast<void**>(&text), &length));
    EXPECT_EQ(std::wstring(text), std::wstring(std::string_view(WYVERN_VERSION).begin(), std::string_view(WYVERN_VERSION).end()));
}

TEST(ProgramResources, ManifestAsksForPerMonitorDpiAsTheInvokingUser) {
    const std::string_view manifest = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    EXPECT_NE(manifest.find(">PerMonitorV2</dpiAwareness>"), std::string_view::npos) << manifest;
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string_view::npos);
}

}  // namespace
