#pragma once

// Runs scripts/package-windows as an operator does, with the packager of this build: the sources
// that include this are given WYVERN_PACKAGE_SCRIPT and WYVERN_PACKAGE_TOOL.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pack_fixture.hpp"
#include "support/signer.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace wyvern::test {

struct Packaging {
    int exit_code = -1;
    std::string output;  // standard output and error together
};

// Runs the script; its output goes to a file in `dir`, removed afterwards.
inline Packaging package(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    const std::filesystem::path output = dir / "package-output.txt";
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.emplace_back(std::string("WYVERN_PACKAGE_TOOL=") + WYVERN_PACKAGE_TOOL);
    std::vector<std::string> argv_text = {"/bin/bash", WYVERN_PACKAGE_SCRIPT};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (auto& t : texts) out.push_back(t.data());
        out.push_back(nullptr);
        return out;
    };
    auto argv = pointers(argv_text);
    auto envp = pointers(env_text);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    Packaging run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.output = read_file(output);
    std::filesystem::remove(output);
    return run;
}

// The test key's private half as `openssl genpkey -algorithm ed25519` writes a key.
inline void write_test_key(const std::filesystem::path& path) {
    const auto& secret = test_key_pair().secret_key;
    std::string der("\x30\x2e\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70\x04\x22\x04\x20", 16);
    der.append(reinterpret_cast<const char*>(secret.data()), 32);
    write_file(path, "-----BEGIN PRIVATE KEY-----\n" + base64(der) + "\n-----END PRIVATE KEY-----\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// What an earlier run left in the folder: a package, and the debug file earlier versions of the
// script kept beside its executable.
inline void write_earlier_package(const std::filesystem::path& out) {
    for (const char* name : {"wyvernholme-launcher.exe", "launcher.json", "SHA256SUMS", "release.txt",
                             "wyvernholme-launcher.do-not-publish.debug"})
        write_file(out / name, std::string("an earlier package's ") + name);
}

// Every path below a folder with what stands there (its bytes' SHA-256, a folder, a link and its
// target), sorted: what a refused run must leave as it was.
inline std::vector<std::string> contents_below(const std::filesystem::path& folder) {
    std::vector<std::string> seen;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).generic_string();
        if (entry.is_symlink())
            seen.push_back(name + ": a link to " + std::filesystem::read_symlink(entry.path()).string());
        else if (entry.is_directory())
            seen.push_back(name + ": a folder");
        else
            seen.push_back(name + ": " + sha256_hex(read_file(entry.path())));
    }
    std::sort(seen.begin(), seen.end());
    return seen;
}

// The names in a folder.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace wyvern::test
