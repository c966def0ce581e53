#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace wyvern::test {

// A fresh folder under the system temporary folder, removed with everything in it when dropped.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

// Makes `folder` the process's working folder until dropped.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(previous_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::filesystem::path previous_;
};

// A folder of a new name, "<prefix>" and random characters, made in `base`; on POSIX only its
// owner may enter it.
std::filesystem::path make_temp_folder(const std::filesystem::path& base, std::string_view prefix);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);
// Paths of our temporary files anywhere below `root`.
std::vector<std::string> leftover_temp_files(const std::filesystem::path& root);
// Another program's temporary file in `folder`, named as a widely used library names them
// (".tmp" + 6 letters or digits) and last written an hour ago; returns its path.
std::filesystem::path write_foreign_temp_file(const std::filesystem::path& folder);

}  // namespace wyvern::test
