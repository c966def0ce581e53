#include "platform/temp_file.hpp"

#include <mutex>
#include <random>
#include <set>
#include <utility>

// The parts of the temporary-file rule that do not touch the operating system.
namespace wyvern::platform {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kPrefix = ".wyvern-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::string_view kOlderPrefix = ".tmp";

bool is_random_part(std::string_view part) {
    return part.size() == 6 && part.find_first_not_of(kAlphabet) == std::string_view::npos;
}

// The temporary files this process holds, by identity, so a clean-up of stale ones never takes
// a file still being written or still staged (a downloaded update, say).
class OpenTempFiles {
public:
    void add(const FileIdentity& id) {
        std::lock_guard lock(mutex_);
        files_.insert(id);
    }
    void remove(const FileIdentity& id) {
        std::lock_guard lock(mutex_);
        if (auto it = files_.find(id); it != files_.end()) files_.erase(it);
    }
    bool contains(const FileIdentity& id) {
        std::lock_guard lock(mutex_);
        return files_.contains(id);
    }

private:
    std::mutex mutex_;
    std::multiset<FileIdentity> files_;
};

OpenTempFiles& open_temp_files() {
    static OpenTempFiles files;
    return files;
}

}  // namespace

std::string random_name_part() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    std::string part;
    for (int i = 0; i < 6; ++i) part.push_back(kAlphabet[pick(engine)]);
    return part;
}

std::string new_temp_name() { return std::string(kPrefix) + random_name_part() + std::string(kSuffix); }

bool is_temp_file_name(std::string_view name) {
    return name.size() == kPrefix.size() + 6 + kSuffix.size() && name.starts_with(kPrefix) &&
           name.ends_with(kSuffix) && is_random_part(name.substr(kPrefix.size(), 6));
}

bool is_older_temp_file_name(std::string_view name) {
    return name.starts_with(kOlderPrefix) && is_random_part(name.substr(kOlderPrefix.size()));
}

bool is_open_temp_file(const FileIdentity& id) { return open_temp_files().contains(id); }

TempFile::TempFile(RealFolder folder, std::string name, NativeHandle fd)
    : folder_(std::move(folder)), name_(std::move(name)), path_(folder_->path_of(name_)), fd_(fd), persisted_(false) {
    if (auto id = identity_of(fd_)) {
        id_ = *id;
        open_temp_files().add(id_);
    }
}

TempFile::TempFile(TempFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, kNoHandle)),
      persisted_(std::exchange(other.persisted_, true)),
      written_(other.written_),
      handed_to_device_(other.handed_to_device_),
      id_(other.id_) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        discard();
        folder_ = std::move(other.folder_);
        name_ = std::move(other.name_);
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, kNoHandle);
        persisted_ = std::exchange(other.persisted_, true);
        written_ = other.written_;
        handed_to_device_ = other.handed_to_device_;
        id_ = other.id_;
    }
    return *this;
}

TempFile::~TempFile() { discard(); }

void TempFile::forget() noexcept {
    persisted_ = true;
    open_temp_files().remove(id_);
}

Result<TempFile> TempFile::create_in(const std::filesystem::path& folder) {
    auto open = RealFolder::open(folder, Missing::fail);
    if (!open) return fail(open.error());
    return create_in(*open);
}

Result<> TempFile::persist_as(std::string_view name) { return renamed(*folder_, name, folder_->path_of(name)); }

Result<> TempFile::write_all(std::string_view text) {
    return write_all(std::as_bytes(std::span(text.data(), text.size())));
}

Result<> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
    auto folder = target.parent_path();
    if (folder.empty()) folder = ".";
    // The target's folder may be another program's: only our own leftovers go.
    remove_stale_temp_files(folder, std::chrono::system_clock::now(), TempNaming::ours);
    auto temp = TempFile::create_in(folder);
    if (!temp) return fail(temp.error());
    if (auto r = temp->write_all(bytes); !r) return r;
    if (auto r = temp->sync(); !r) return r;
    return temp->persist(target);
}

Result<> write_file_atomic(const RealFolder& folder, std::string_view name, std::string_view bytes) {
    auto temp = write_temp_file(folder, bytes);
    if (!temp) return fail(temp.error());
    return temp->persist_as(name);
}

Result<TempFile> write_temp_file(const RealFolder& folder, std::string_view bytes) {
    auto temp = TempFile::create_in(folder);
    if (!temp) return fail(temp.error());
    if (auto r = temp->write_all(bytes); !r) return fail(r.error());
    if (auto r = temp->sync(); !r) return fail(r.error());
    return temp;
}

void RealFolder::remove_stale_temp_files(std::chrono::system_clock::time_point since, TempNaming naming) const {
    auto names = list();
    if (!names) return;
    const auto limit = std::chrono::system_clock::to_time_t(since);
    for (const auto& name : *names) {
        if (!is_temp_file_name(name) && !(naming == TempNaming::ours_and_older && is_older_temp_file_name(name)))
            continue;
        remove_file_if(name, [&](const EntryStatus& entry) {
            return entry.is_file() && std::chrono::system_clock::to_time_t(entry.modified) < limit &&
                   !is_open_temp_file(entry.id);
        });
    }
}

void remove_stale_temp_files(const std::filesystem::path& folder, std::chrono::system_clock::time_point since,
                             TempNaming naming) {
    if (auto open = RealFolder::open(folder, Missing::fail)) open->remove_stale_temp_files(since, naming);
}

}  // namespace wyvern::platform
