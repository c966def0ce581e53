// The Windows fake executable: the launcher stand-in (tests/standins) with its behaviour
// appended after the program image, where the loader never looks. The behaviour travels with
// the bytes, so a copy or an installed update behaves as the fake it was made from.
#include <fstream>
#include <iterator>

#include "standins/fake_behaviour.hpp"
#include "support/fake_exe.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::test {
namespace fs = std::filesystem;

void write_fake_exe(const fs::path& path, const fs::path& log, const FakeBehaviour& behaviour) {
    std::ifstream in(fs::path(WYVERN_STANDINS_DIR) / "wyvern-fake-launcher.exe", std::ios::binary);
    if (!in) throw std::runtime_error("the launcher stand-in is not built");
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto log_text = log.u8string();
    bytes += standin::behaviour_trailer({.exit_code = behaviour.exit_code,
                                         .sleep_ms = static_cast<unsigned>(behaviour.sleep.count()),
                                         .log = std::string(log_text.begin(), log_text.end()),
                                         .stderr_text = behaviour.stderr_text});
    fs::create_directories(path.parent_path());
    write_file(path, bytes);
}

}  // namespace wyvern::test
