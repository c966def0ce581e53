#include "platform/temp_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace wyvern::platform {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 1 << 12;

std::string random_name() { return ".tmp" + random_name_part(); }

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

Result<TempFile> TempFile::create_in(const std::filesystem::path& folder) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        auto path = folder / random_name();
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return TempFile(std::move(path), fd);
        if (errno != EEXIST) return fail_errno(errno);
    }
    return fail_errno(EEXIST);
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), persisted_(other.persisted_) {
    other.fd_ = -1;
    other.persisted_ = true;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        discard();
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        persisted_ = other.persisted_;
        other.fd_ = -1;
        other.persisted_ = true;
    }
    return *this;
}

TempFile::~TempFile() { discard(); }

void TempFile::discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!persisted_ && !path_.empty()) ::unlink(path_.c_str());
    persisted_ = true;
}

Result<> TempFile::write_all(std::span<const std::byte> bytes) {
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno(errno);
        }
        if (n == 0) return fail("failed to write whole buffer");
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

Result<> TempFile::write_all(std::string_view text) {
    return write_all(std::as_bytes(std::span(text.data(), text.size())));
}

Result<> TempFile::sync() {
    if (::fsync(fd_) != 0) return fail_errno(errno);
    return {};
}

Result<> TempFile::persist(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return fail_errno(errno);
    persisted_ = true;
    path_ = target;
    return {};
}

Result<> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
    auto folder = target.parent_path();
    if (folder.empty()) folder = ".";
    auto temp = TempFile::create_in(folder);
    if (!temp) return fail(temp.error());
    if (auto r = temp->write_all(bytes); !r) return r;
    if (auto r = temp->sync(); !r) return r;
    return temp->persist(target);
}

}  // namespace wyvern::platform
