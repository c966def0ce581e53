// The POSIX fake executable: a shell script.
#include <string_view>

#include "support/fake_exe.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::test {
namespace fs = std::filesystem;

namespace {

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

}  // namespace wyvern::test
