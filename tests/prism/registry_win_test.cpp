// The registry and the drives the search reads are the system's own here: "reg query" through
// the real reg.exe on a key of the test's making, and the drive roots of the machine.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/platform.hpp"
#include "platform/temp_file.hpp"
#include "platform/windows_layer.hpp"
#include "prism/discovery.hpp"
#include "prism/utf8.hpp"

namespace wyvern::prism {
namespace {

namespace windows = platform::windows;

// A key below HKEY_CURRENT_USER\Software of its own, deleted with everything below it.
class ScratchKey {
public:
    ScratchKey() : name_(L"Software\\Wyvernholme-test-" + windows::widen(platform::random_name_part())) {}
    ~ScratchKey() { ::RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str()); }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    void set(const wchar_t* value, DWORD type, const std::wstring& data) const {
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, name_.c_str(), value, type, data.c_str(),
                                    static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    [[nodiscard]] std::string path() const { return "HKCU\\" + windows::narrow(name_); }

private:
    std::wstring name_;
};

std::optional<std::string> query(const std::vector<std::string>& args) {
    auto output = platform::platform().reg_query(args);
    if (!output || output->exit_code != 0) return std::nullopt;
    return parse_reg_query_value(utf8_lossy(output->stdout_text));
}

TEST(RealRegistry, ValuesReadThroughRegQueryAsTheSearchReadsThem) {
    ScratchKey key;
    key.set(L"InstallDir", REG_SZ, L"C:\\Program Files\\Prism Launcher");
    key.set(L"Icon", REG_EXPAND_SZ, L"\"%LOCALAPPDATA%\\Programs\\PrismLauncher\\prismlauncher.exe\",0");
    key.set(nullptr, REG_SZ, L"\"C:\\Prism\\prismlauncher.exe\" \"%1\"");
    EXPECT_EQ(query({"query", key.path(), "/v", "InstallDir"}), "C:\\Program Files\\Prism Launcher");
    EXPECT_EQ(query({"query", key.path(), "/v", "Icon"}),
              "\"%LOCALAPPDATA%\\Programs\\PrismLauncher\\prismlauncher.exe\",0");
    EXPECT_EQ(query({"query", key.path(), "/ve"}), "\"C:\\Prism\\prismlauncher.exe\" \"%1\"");
    // A missing value or key answers nothing.
    EXPECT_EQ(query({"query", key.path(), "/v", "Missing"}), std::nullopt);
    EXPECT_EQ(query({"query", key.path() + "\\Missing", "/v", "InstallDir"}), std::nullopt);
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
