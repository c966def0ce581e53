// The registry and the drives the search reads are the system's own here: the search's own keys
// written into this machine's registry, and the drive roots of the machine.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/platform.hpp"
#include "platform/windows_layer.hpp"
#include "prism/discovery.hpp"
#include "support/fake_bridges.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::prism {
namespace {

namespace fs = std::filesystem;
namespace windows = platform::windows;

// A test platform whose registry is the machine's.
class MachineRegistryPlatform : public platform::TestPlatform {
public:
    std::optional<std::string> reg_value(const platform::RegValueName& name) const override {
        return Platform::reg_value(name);
    }
};

// One of the search's own keys, made for the test and deleted after it. A machine where Prism
// Launcher left it already is not touched.
class ProductionKey {
public:
    explicit ProductionKey(const wchar_t* name) : name_(name) {
        HKEY key = nullptr;
        present_before_ = ::RegOpenKeyExW(HKEY_CURRENT_USER, name, 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (key) ::RegCloseKey(key);
    }
    ~ProductionKey() {
        if (!present_before_) ::RegDeleteTreeW(HKEY_CURRENT_USER, name_);
    }
    ProductionKey(const ProductionKey&) = delete;
    ProductionKey& operator=(const ProductionKey&) = delete;

    [[nodiscard]] bool present_before() const { return present_before_; }
    void set(const wchar_t* value, DWORD type, const std::wstring& data) const {
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, name_, value, type, data.c_str(),
                                    static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

private:
    const wchar_t* name_;
    bool present_before_ = false;
};

TEST(RealRegistry, SearchFindsAFolderWithAnAccentedName) {
    ProductionKey own(L"Software\\PrismLauncher");
    ProductionKey uninstall(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PrismLauncher");
    if (own.present_before() || uninstall.present_before()) GTEST_SKIP() << "this machine has Prism Launcher's keys";
    test::TempDir dir;
    const fs::path folder = dir / L"Jos\u00e9" / L"Prism Launcher";
    test::touch(folder / L"prismlauncher.exe");
    fs::create_directories(dir / L"Empty");

    // The profile's folders are empty and PATH is unset: only the registry can find it.
    MachineRegistryPlatform machine;
    test::MachineLayout layout{dir / L"machine"};
    for (const auto& [name, value] : layout.environment()) machine.set_env(name, value);
    machine.set_drive(static_cast<char>(dir.path().wstring()[0]), dir.path().root_path());
    platform::ScopedPlatform scope(machine);

    own.set(L"InstallDir", REG_SZ, (dir / L"Empty").wstring());
    uninstall.set(L"InstallLocation", REG_SZ, L"\"" + folder.wstring() + L"\"");
    auto found = detect_prism_exe();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->exe, folder / L"prismlauncher.exe");
    EXPECT_EQ(found->data_dir, layout.appdata() / "PrismLauncher");
}

TEST(RealDrives, EveryDriveOfTheMachineAndNoOther) {
    const DWORD drives = ::GetLogicalDrives();
    ASSERT_NE(drives, 0u);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const auto root = platform::platform().drive_root(letter);
        if (drives & (1u << (letter - 'A'))) {
            EXPECT_EQ(root, std::filesystem::path(std::string{letter, ':', '\\'})) << letter;
            EXPECT_EQ(platform::platform().drive_root(static_cast<char>(letter - 'A' + 'a')), root) << letter;
        } else {
            EXPECT_EQ(root, std::nullopt) << letter;
        }
    }
}

}  // namespace
}  // namespace wyvern::prism
