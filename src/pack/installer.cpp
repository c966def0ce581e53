#include "pack/installer.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <future>
#include <set>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "files/fs_helpers.hpp"
#include "files/manifest_path.hpp"
#include "files/url.hpp"
#include "pack/install_queue.hpp"
#include "pack/managed_files.hpp"
#include "pack/validate.hpp"
#include "platform/config.hpp"
#include "platform/real_folder.hpp"
#include "platform/temp_file.hpp"
#include "platform/text.hpp"

namespace wyvern::pack {
namespace fs = std::filesystem;
using records::ExtraFile;
using records::FilePolicy;
using records::ModEntry;

namespace {

void report(const ProgressCallback& progress, std::size_t item, std::size_t total, std::string_view label) {
    if (!progress) return;
    ProgressReport r;
    r.message = "Sincronizando (" + std::to_string(item) + "/" + std::to_string(total) + ") · " + std::string(label);
    if (total != 0) r.fraction = static_cast<float>(item) / static_cast<float>(total);
    progress(r);
}

// The folders one install writes to, each reached from the game folder through real folders
// only, and each cleared of what killed runs left behind the first time it is used.
class InstallFolders {
public:
    InstallFolders(platform::RealFolder game, std::chrono::system_clock::time_point started)
        : game_(std::move(game)), started_(started) {}

    // From now on folders are cleared beside the queue's work, not before the next file.
    void clear_aside(InstallQueue& queue) { queue_ = &queue; }

    // Folders are named by their "/"-separated path relative to the game folder.
    Result<platform::RealFolder> below(const std::string& relative) {
        return open(relative, platform::Missing::create);
    }

    // The folder when it is there already; none when it is missing or cannot be opened (the
    // install names the failure when it comes to that folder).
    std::optional<platform::RealFolder> existing(const std::string& relative) {
        auto folder = open(relative, platform::Missing::fail);
        return folder ? std::optional(std::move(*folder)) : std::nullopt;
    }

private:
    Result<platform::RealFolder> open(const std::string& relative, platform::Missing missing) {
        // Files come by folder, mostly.
        if (last_ != opened_.end() && last_->first == relative) return last_->second;
        if (auto it = opened_.find(relative); it != opened_.end()) {
            last_ = it;
            return it->second;
        }
        auto folder = game_.open_below(platform::path_from_utf8(relative), missing);
        if (!folder) return fail(folder.error());
        clear(*folder);
        last_ = opened_.emplace(relative, *folder).first;
        return folder;
    }

    // Pack files go only into the pack's own folders below the game folder: all ours.
    void clear(const platform::RealFolder& folder) const {
        constexpr auto naming = platform::TempNaming::ours_and_older;
        if (!queue_) return folder.remove_stale_temp_files(started_, naming);
        queue_->aside([folder, since = started_] { folder.remove_stale_temp_files(since, naming); });
    }

    platform::RealFolder game_;
    std::chrono::system_clock::time_point started_;
    InstallQueue* queue_ = nullptr;
    std::unordered_map<std::string, platform::RealFolder> opened_;
    std::unordered_map<std::string, platform::RealFolder>::const_iterator last_ = opened_.end();
};

// Removes every jar in "mods" that is not selected (compared without ASCII case); other
// entries stay.
Result<> prune_mods(const platform::RealFolder& mods, const std::vector<std::reference_wrapper<const ModEntry>>& selected) {
    std::set<std::string> keep;
    for (const ModEntry& mod : selected) keep.insert(platform::ascii_lower(mod.name));
    auto names = mods.list();
    if (!names) return fail(names.error());
    for (const auto& entry : *names) {
        auto name = platform::ascii_lower(entry);
        // Deleted as a file only: a folder named "*.jar" stays, a link goes as a link.
        if (name.ends_with(".jar") && !keep.contains(name)) (void)mods.remove_file(entry);
    }
    return {};
}

std::optional<files::Authorization> pack_host_authorization() {
    const auto& cfg = platform::config();
    auto token = platform::trim_ws(cfg.pack_access_token);
    if (token.empty()) return std::nullopt;
    auto base = files::resolve_release_url(cfg.pack_manifest_url, "download/pack/pack.json");
    if (!base || !*base) return std::nullopt;
    return files::Authorization{**base, std::string(token)};
}

// Drops a stale "server-pack.pending.zip" beside the resource pack, unless that name is the
// resource pack itself (same name, or the same file under another letter case): deleting it
// would lose the file just verified while the install reports success.
void remove_pending_beside(const platform::RealFolder& folder, std::string_view resource_pack) {
    constexpr std::string_view kPending = "server-pack.pending.zip";
    auto pending = folder.entry_status(kPending);
    auto placed = folder.entry_status(resource_pack);
    if (pending && *pending && placed && *placed && (*pending)->id == (*placed)->id)
        return;
    (void)folder.remove_file(kPending);
}

// Where a manifest path puts its file: the folder (relative to the game folder, "/"-separated)
// and the name in it. Fails as validate_manifest_path does.
struct Spot {
    std::string folder;
    std::string name;
};

Result<Spot> spot_of(const std::string& text, std::span<const std::string_view> roots) {
    if (auto relative = files::validate_manifest_path(text, roots); !relative) return fail(relative.error());
    // A valid path is two or more plain names joined by "/", so its text splits as it stands.
    const auto slash = text.rfind('/');
    return Spot{text.substr(0, slash), text.substr(slash + 1)};
}

// A place in the game folder by its validated manifest path: its folder, created through real
// folders only, and its name there.
struct Place {
    platform::RealFolder folder;
    std::string name;
};

Result<Place> place_of(InstallFolders& folders, Result<Spot> spot) {
    if (!spot) return fail(spot.error());
    auto folder = folders.below(spot->folder);
    if (!folder) return fail(folder.error());
    return Place{std::move(*folder), std::move(spot->name)};
}

// Where the file of `ticket` goes: as queueing found it, or, past the first manifest path that
// queueing rejected, as `text` says (or its error).
Result<Spot> spot_for(const InstallQueue& queue, std::size_t ticket, const std::string& text,
                      std::span<const std::string_view> roots) {
    if (const QueuedFile* file = queue.queued(ticket)) return Spot{file->folder, file->name};
    return spot_of(text, roots);
}

// The texts a completed install leaves under management: the resource pack's target and every
// "managed" extra file's path.
ManagedSet managed_by(const records::Pack& pack) {
    ManagedSet managed;
    if (pack.resource_pack) managed.insert(pack.resource_pack->target);
    for (const auto& file : pack.files)
        if (file.policy == FilePolicy::Managed) managed.insert(file.path);
    return managed;
}

// The records that end an install, made ready on a thread of their own while the files are
// worked on: the saved set of managed files read, and the new "managed-files.json" and
// "installed-pack" written into flushed temporary files in the data folder, so that waiting for
// the disk does not hold up the files. Each is renamed into place only at its own step; a run
// that stops before leaves at most temporary files, which the next run clears. Whatever could
// not be made ahead is written at its step as usual.
class RecordsAhead {
public:
    struct Sets {
        ManagedSet planned;  // what this install leaves under management when it completes
        // What "managed-files.json" says, when that is not `planned` itself (after an install of
        // the same pack it is, and the file is only compared with it, not read as a set).
        std::optional<ManagedSet> saved;
        const ManagedSet& on_record() const { return saved ? *saved : planned; }
    };

    RecordsAhead(platform::RealFolder data, const fs::path& data_dir, const records::Pack& pack)
        : data_(std::move(data)), data_dir_(data_dir), pack_(pack) {
        try {
            thread_ = std::thread([this] { make(); });
        } catch (const std::system_error&) {
            make();  // no thread to be had: made here, before the files
        }
    }
    ~RecordsAhead() { finish(); }
    RecordsAhead(const RecordsAhead&) = delete;
    RecordsAhead& operator=(const RecordsAhead&) = delete;

    const Sets& sets() const {
        sets_read_.wait();
        return sets_;
    }
    std::optional<platform::TempFile> managed_files() {
        finish();
        return std::exchange(managed_, std::nullopt);
    }
    std::optional<platform::TempFile> installed_pack() {
        finish();
        return std::exchange(revision_, std::nullopt);
    }

private:
    void make() {
        sets_.planned = managed_by(pack_);
        auto text = managed_files_text(sets_.planned);
        sets_.saved = read_managed_files_unless(data_dir_, text ? *text : std::string());
        sets_done_.set_value();
        if (text)
            if (auto temp = platform::write_temp_file(data_, *text)) managed_.emplace(std::move(*temp));
        if (auto temp = platform::write_temp_file(data_, std::to_string(pack_.revision)))
            revision_.emplace(std::move(*temp));
    }
    void finish() {
        if (thread_.joinable()) thread_.join();
    }

    platform::RealFolder data_;
    fs::path data_dir_;
    const records::Pack& pack_;
    Sets sets_;
    std::promise<void> sets_done_;
    std::shared_future<void> sets_read_ = sets_done_.get_future().share();
    std::optional<platform::TempFile> managed_;
    std::optional<platform::TempFile> revision_;
    std::thread thread_;
};

// Which files may be worked on before their turn: those whose work nothing before them changes.
// A file must wait when an earlier one writes its target (or is the resource pack, beside which
// a stale "server-pack.pending.zip" goes), and when an earlier one fills its cache entry.
class AheadRule {
public:
    explicit AheadRule(std::size_t files) : places_(files), digests_(files) {}
    bool claim(std::string_view folder, std::string_view name, std::string_view sha256) {
        bool free = claim_place(folder, name);
        return digests_.insert(std::hash<std::string_view>{}(sha256)) && free;
    }
    bool claim_place(std::string_view folder, std::string_view name) {
        // Without letter case: on Windows two spellings are one file.
        return places_.insert(lower_hash(name, lower_hash("/", lower_hash(folder, kOffset))));
    }

private:
    // Texts are kept by their hashes: two texts with one hash only make a file wait for its
    // turn, which is always safe. Places by FNV-1a over the text lower-cased in ASCII.
    static constexpr std::uint64_t kOffset = 14695981039346656037ull;
    static std::uint64_t lower_hash(std::string_view text, std::uint64_t hash) {
        for (char c : text) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        return hash;
    }

    // The hashes seen, in an open-addressed table at most half full.
    class Seen {
    public:
        explicit Seen(std::size_t expected) : slots_(std::bit_ceil(2 * expected + 2), 0) {}
        // False when the hash was there already.
        bool insert(std::uint64_t hash) {
            hash |= 1;  // 0 marks a free slot
            if (2 * (count_ + 1) > slots_.size()) grow();
            for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
                if (slots_[i] == hash) return false;
                if (slots_[i] == 0) {
                    slots_[i] = hash;
                    ++count_;
                    return true;
                }
            }
        }

    private:
        void grow() {
            std::vector<std::uint64_t> old(2 * slots_.size(), 0);
            old.swap(slots_);
            count_ = 0;
            for (auto hash : old)
                if (hash != 0) insert(hash);
        }
        std::vector<std::uint64_t> slots_;
        std::size_t count_ = 0;
    };

    Seen places_;
    Seen digests_;
};

// Queues every file of the install in its order, so that their work can start ahead: the mods,
// the resource pack, the extra files, up to the first manifest path that the install will
// reject (it stops there). A file whose folder is not there yet waits for it.
void queue_files(InstallQueue& queue, InstallFolders& folders, const records::Pack& pack,
                 const std::vector<std::reference_wrapper<const ModEntry>>& selected,
                 const platform::RealFolder& mods) {
    AheadRule rule(selected.size() + pack.files.size() + 1);
    for (const ModEntry& mod : selected) {
        const bool ahead = rule.claim("mods", mod.name, mod.sha256);
        queue.queue({"mods", mod.name, mod.url, mod.size, mod.sha256, std::nullopt}, mods, ahead);
    }
    if (pack.resource_pack) {
        const auto& rp = *pack.resource_pack;
        auto spot = spot_of(rp.target, kResourcePackRoots);
        if (!spot) return;
        bool ahead = rule.claim(spot->folder, spot->name, rp.sha256);
        rule.claim_place(spot->folder, "server-pack.pending.zip");
        auto existing = folders.existing(spot->folder);
        queue.queue({std::move(spot->folder), std::move(spot->name), rp.url, rp.size, rp.sha256, rp.sha1},
                    std::move(existing), ahead);
    }
    for (const auto& file : pack.files) {
        auto spot = spot_of(file.path, kExtraFileRoots);
        if (!spot) return;
        auto existing = folders.existing(spot->folder);
        bool ahead = rule.claim(spot->folder, spot->name, file.sha256);
        // A "default_once" file already there is kept: nothing to do ahead.
        if (file.policy == FilePolicy::DefaultOnce && existing) {
            auto present = existing->target_status(spot->name);
            ahead = ahead && present && !*present;
        }
        queue.queue({std::move(spot->folder), std::move(spot->name), file.url, file.size, file.sha256, std::nullopt},
                    std::move(existing), ahead);
    }
}

Result<> wrap_extra(Result<> result, const ExtraFile& file, std::string_view text) {
    if (result) return result;
    return fail(result.error().context(std::string(text) + file.path));
}

}  // namespace

std::vector<std::reference_wrapper<const ModEntry>> select_mods_to_install(const std::vector<ModEntry>& mods,
                                                                           const records::Settings& settings) {
    std::vector<std::reference_wrapper<const ModEntry>> out;
    for (const auto& mod : mods) {
        if (mod.optional) {
            auto choice = settings.optional_mods.find(mod.optional->id);
            bool on = choice != settings.optional_mods.end() ? choice->second : mod.optional->default_;
            if (!on) continue;
        }
        out.emplace_back(mod);
    }
    return out;
}

std::vector<std::pair<std::reference_wrapper<const ModEntry>, std::reference_wrapper<const records::OptionalMeta>>>
collect_optional_mods(const std::vector<ModEntry>& mods) {
    std::vector<std::pair<std::reference_wrapper<const ModEntry>, std::reference_wrapper<const records::OptionalMeta>>> out;
    for (const auto& mod : mods)
        if (mod.optional) out.emplace_back(mod, *mod.optional);
    return out;
}

std::uint64_t read_installed_revision(const fs::path& data_dir) {
    auto text = files::read_file_or_none(data_dir / "installed-pack");
    if (!text) return 0;
    // Bytes that are not UTF-8 are neither white space nor digits, so they fail below.
    auto digits = platform::trim_ws(*text);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return 0;
    for (char c : digits)
        if (c < '0' || c > '9') return 0;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

bool installed_pack_is_older(const records::Pack& pack, const fs::path& data_dir) {
    return read_installed_revision(data_dir) < pack.revision;
}

void report_resource_pack_progress(const ProgressCallback& progress, std::size_t item, std::size_t total) {
    report(progress, item, total, "Resource Pack");
}

Result<> context_copy_failed(Result<> result, const ExtraFile& file) {
    return wrap_extra(std::move(result), file, "No se pudo copiar ");
}

Result<> context_sync_failed(Result<> result, const ExtraFile& file) {
    return wrap_extra(std::move(result), file, "No se pudo sincronizar ");
}

Result<std::optional<fs::path>> install_pack(const records::Pack& pack, const fs::path& data_dir,
                                             const fs::path& game_dir, const records::Settings& settings, bool repair,
                                             const ProgressCallback& progress) {
    const auto started = std::chrono::system_clock::now();
    auto selected = select_mods_to_install(pack.mods, settings);
    auto game = platform::RealFolder::open(game_dir);
    if (!game) return fail(game.error());
    InstallFolders folders(std::move(*game), started);
    auto mods = folders.below("mods");
    if (!mods) return fail(mods.error());
    if (auto r = prune_mods(*mods, selected); !r) return fail(r.error());
    auto data = platform::RealFolder::open(data_dir);
    if (!data) return fail(data.error());
    data->remove_stale_temp_files(started, platform::TempNaming::ours_and_older);
    auto cache = data->open_below("cache");
    if (!cache) return fail(cache.error());
    RecordsAhead records(*data, data_dir, pack);

    auto agent = files::make_http_agent();
    const std::size_t total = selected.size() + pack.files.size() + (pack.resource_pack ? 1 : 0);
    std::size_t item = 0;
    // Item i is the queue's ticket i - 1.
    InstallQueue queue(agent, *cache, pack_host_authorization(), repair, total);
    queue.aside([cache = *cache, started] {
        cache.remove_stale_temp_files(started, platform::TempNaming::ours_and_older);
    });
    folders.clear_aside(queue);
    queue_files(queue, folders, pack, selected, *mods);

    for (const ModEntry& mod : selected) {
        report(progress, ++item, total, mod.name);
        auto r = queue.install_file_via_cache(item - 1, *mods);
        if (!r) return fail(r.error().context("No se pudo instalar el mod " + mod.name));
    }

    // What this install will place under management goes on record before any of it is placed:
    // a run killed half way then never leaves a file of ours unrecorded.
    const auto& sets = records.sets();
    const ManagedSet& planned = sets.planned;
    std::optional<ManagedSet> recorded;
    if (sets.saved && !std::ranges::includes(*sets.saved, planned)) {
        recorded = *sets.saved;
        recorded->insert(planned.begin(), planned.end());
        if (auto r = save_managed_files(data_dir, *recorded); !r) return fail(r.error());
    }

    std::optional<fs::path> server_pack;
    if (pack.resource_pack) {
        const auto& rp = *pack.resource_pack;
        report_resource_pack_progress(progress, ++item, total);
        auto place = place_of(folders, spot_for(queue, item - 1, rp.target, kResourcePackRoots));
        if (!place) return fail(place.error());
        auto r = queue.install_file_via_cache(item - 1, place->folder);
        if (!r) return fail(r.error().context("No se pudo instalar el Resource Pack"));
        remove_pending_beside(place->folder, place->name);
        server_pack = place->folder.path() / platform::path_from_utf8(place->name);
    }

    for (const auto& file : pack.files) {
        report(progress, ++item, total, file.path);
        auto place = place_of(folders, spot_for(queue, item - 1, file.path, kExtraFileRoots));
        if (!place) return fail(place.error());
        if (file.policy == FilePolicy::DefaultOnce) {
            // The user's copy wins, in repairs too.
            if (auto present = place->folder.target_status(place->name); present && *present) {
                queue.skip(item - 1);
                continue;
            }
            auto r = context_copy_failed(queue.install_file_via_cache(item - 1, place->folder), file);
            if (!r) return fail(r.error());
        } else {
            auto r = context_sync_failed(queue.install_file_via_cache(item - 1, place->folder), file);
            if (!r) return fail(r.error());
        }
    }

    // Every file is in place, so `planned` is what the install now manages.
    if (auto r = reconcile_managed_files(*data, game_dir, recorded ? *recorded : sets.on_record(), planned,
                                         records.managed_files());
        !r)
        return fail(r.error());
    auto revision = records.installed_pack();
    if (auto r = revision ? revision->persist_as("installed-pack")
                          : platform::write_file_atomic(*data, "installed-pack", std::to_string(pack.revision));
        !r)
        return fail(r.error());
    return server_pack;
}

}  // namespace wyvern::pack
