#include "support/fake_exe.hpp"


#include <fstream>
#include <stdexcept>
#include <string_view>

#include "support/temp_dir.hpp"

namespace wyvern::test {
namespace fs = std::filesystem;

namespace {

// Each run starts with a line of the record separator and the argument count, so empty
// arguments and runs without arguments read back exactly.
constexpr char kRecordMark = '\x1e';

std::string sh_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += "'";
    return out;
}

}  // namespace

void write_fake_exe(const fs::path& path, const fs::path& log, const FakeBehaviour& behaviour) {
    std::string script = "#!/bin/sh\n";
    script += "log=" + sh_quote(log.string()) + "\n";
    script += "{ printf '\\036%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >>\"$log\"\n";
    if (!behaviour.stderr_text.empty()) script += "printf '%s' " + sh_quote(behaviour.stderr_text) + " >&2\n";
    if (behaviour.sleep.count() > 0) {
        auto ms = behaviour.sleep.count();
        script += "sleep " + std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1) + "\n";
    }
    script += "exit " + std::to_string(behaviour.exit_code) + "\n";
    write_file(path, script);
    fs::permissions(path, fs::perms(0755));
}

std::vector<std::vector<std::string>> read_fake_exe_log(const fs::path& log) {
    std::vector<std::vector<std::string>> runs;
    std::ifstream in(log, std::ios::binary);
    if (!in) return runs;
    std::string line;
    std::size_t left = 0;
    while (std::getline(in, line)) {
        if (left > 0) {
            runs.back().push_back(line);
            --left;
        } else if (!line.empty() && line.front() == kRecordMark) {
            runs.emplace_back();
            left = std::stoul(line.substr(1));
        } else {
            throw std::runtime_error("malformed fake executable log " + log.string());
        }
    }
    return runs;
}

FakeExe::FakeExe(fs::path path, FakeBehaviour behaviour)
    : FakeExe(path, fs::path(path.string() + ".log"), std::move(behaviour)) {}

FakeExe::FakeExe(fs::path path, fs::path log, FakeBehaviour behaviour)
    : path_(std::move(path)), log_(std::move(log)) {
    write_fake_exe(path_, log_, behaviour);
}

std::vector<std::vector<std::string>> FakeExe::runs() const { return read_fake_exe_log(log_); }

}  // namespace wyvern::test
