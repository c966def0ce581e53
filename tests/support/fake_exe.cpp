#include "support/fake_exe.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "support/temp_dir.hpp"

namespace wyvern::test {
namespace fs = std::filesystem;

namespace {

// Each run starts with a line of the record separator and the argument count, so empty
// arguments and runs without arguments read back exactly.
constexpr char kRecordMark = '\x1e';

}  // namespace

std::vector<std::vector<std::string>> read_fake_exe_log(const fs::path& log) {
    std::vector<std::vector<std::string>> runs;
    std::ifstream in(log, std::ios::binary);
    if (!in) return runs;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    // The script writes a run one line at a time, so a reader may catch one half written: only
    // lines ended by their line feed count, and a run counts once all its lines are there.
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    for (std::size_t i = 0; i < lines.size();) {
        const std::string& header = lines[i];
        if (header.empty() || header.front() != kRecordMark)
            throw std::runtime_error("malformed fake executable log " + log.string());
        std::size_t count = std::stoul(header.substr(1));
        if (lines.size() - i - 1 < count) break;
        runs.emplace_back(lines.begin() + static_cast<std::ptrdiff_t>(i + 1),
                          lines.begin() + static_cast<std::ptrdiff_t>(i + 1 + count));
        i += 1 + count;
    }
    return runs;
}

std::vector<std::vector<std::string>> wait_for_fake_exe_log(const fs::path& log, std::size_t count) {
    // The deadline only keeps a broken build from hanging; a loaded machine may start a shell slowly.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        auto runs = read_fake_exe_log(log);
        if (runs.size() >= count || std::chrono::steady_clock::now() > deadline) return runs;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

FakeExe::FakeExe(fs::path path, FakeBehaviour behaviour)
    : FakeExe(path, fs::path(path.string() + ".log"), std::move(behaviour)) {}

FakeExe::FakeExe(fs::path path, fs::path log, FakeBehaviour behaviour)
    : path_(std::move(path)), log_(std::move(log)) {
    write_fake_exe(path_, log_, behaviour);
}

std::vector<std::vector<std::string>> FakeExe::runs() const { return read_fake_exe_log(log_); }

std::vector<std::vector<std::string>> FakeExe::wait_for_runs(std::size_t count) const {
    return wait_for_fake_exe_log(log_, count);
}

}  // namespace wyvern::test
