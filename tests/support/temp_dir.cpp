#include "support/temp_dir.hpp"

#include <chrono>
#include <cstdlib>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/temp_file.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace wyvern::test {
namespace fs = std::filesystem;

namespace {

fs::path fresh_folder(const fs::path& base, std::string_view prefix) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        auto candidate = base / (std::string(prefix) + platform::random_name_part());
        // create_directory says false for a name already taken, so the folder is ours alone.
        if (fs::create_directory(candidate)) return candidate;
    }
    throw std::runtime_error("no free temporary folder name");
}

}  // namespace

TempDir::TempDir() : path_(fresh_folder(fs::temp_directory_path(), "wyvern-test-")) {}

fs::path make_temp_folder(const fs::path& base, std::string_view prefix) {
#ifdef _WIN32
    return fresh_folder(base, prefix);
#else
    std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + base.string());
    return pattern;
#endif
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
#ifdef _WIN32
    // A program a test started may still be ending (a fake executable's last sleep, the hidden
    // step deleting an old build, which may run in its folder): Windows keeps a running program's
    // file and working folder, so they go once it has ended.
    for (int attempt = 0; ec && attempt < 150; ++attempt) {
        ::Sleep(100);
        ec.clear();
        fs::remove_all(path_, ec);
    }
#endif
}

std::string read_file(const fs::path& path) {
#ifdef _WIN32
    // Shared for everything, as a staged temporary file of ours lets it be read: the C runtime's
    // open does not share deletion.
    auto file = platform::open_for_reading(path);
    if (!file) throw std::runtime_error("cannot read " + platform::utf8_of(path));
    std::string bytes;
    std::byte buffer[16384];
    for (;;) {
        auto n = platform::read_some(*file, buffer);
        if (!n) throw std::runtime_error("cannot read " + platform::utf8_of(path));
        if (*n == 0) return bytes;
        bytes.append(reinterpret_cast<const char*>(buffer), *n);
    }
#endif
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> leftover_temp_files(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        auto name = it->path().filename().string();
        if (platform::is_temp_file_name(name)) out.push_back(it->path().string());
    }
    return out;
}

fs::path write_foreign_temp_file(const fs::path& folder) {
    const fs::path path = folder / ".tmpab12cd";
    write_file(path, "another program's");
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
    return path;
}

}  // namespace wyvern::test
