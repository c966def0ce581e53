#include "platform/temp_file.hpp"

#include <random>

// The parts of the temporary-file rule that do not touch the operating system.
namespace wyvern::platform {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::string random_name_part() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    std::string part;
    for (int i = 0; i < 6; ++i) part.push_back(kAlphabet[pick(engine)]);
    return part;
}

bool is_temp_file_name(std::string_view name) {
    if (name.size() != 10 || !name.starts_with(".tmp")) return false;
    for (char c : name.substr(4))
        if (kAlphabet.find(c) == std::string_view::npos) return false;
    return true;
}

Result<> TempFile::write_all(std::string_view text) {
    return write_all(std::as_bytes(std::span(text.data(), text.size())));
}

Result<> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
    auto folder = target.parent_path();
    if (folder.empty()) folder = ".";
    remove_stale_temp_files(folder, std::chrono::system_clock::now());
    auto temp = TempFile::create_in(folder);
    if (!temp) return fail(temp.error());
    if (auto r = temp->write_all(bytes); !r) return r;
    if (auto r = temp->sync(); !r) return r;
    return temp->persist(target);
}

}  // namespace wyvern::platform
