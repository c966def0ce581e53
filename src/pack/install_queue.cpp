#include "pack/install_queue.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "files/url.hpp"
#include "files/verified_copy.hpp"
#include "files/worker_pool.hpp"
#include "pack/cache.hpp"

namespace wyvern::pack {
namespace fs = std::filesystem;

namespace {

// A body travels from its transfer to the workers in chunks of this size, a few per download,
// so a download holds at most kChunksPerDownload chunks however large its file.
constexpr std::size_t kChunk = 256 * 1024;
constexpr std::size_t kChunksPerDownload = 8;
// Below this size a file's copy is hashed on its worker alone; above it, two helper threads
// share the digests (there are few such files, and each would otherwise hold one worker long).
constexpr std::uint64_t kHelpersFrom = 32 << 20;
constexpr auto kWaitSlice = std::chrono::milliseconds(200);
// Checks go to the workers in runs of consecutive files, up to this many files or bytes a run:
// one job and one hand-back for many small files, a large file alone.
constexpr std::size_t kCheckRunFiles = 64;
constexpr std::uint64_t kCheckRunBytes = 1 << 20;

files::Hashing hashing_for(std::uint64_t size) {
    return size >= kHelpersFrom ? files::Hashing::beside : files::Hashing::on_writer;
}

using Buffer = std::unique_ptr<std::byte[]>;

// One download into the cache. The transfer hands its body over on the queue's thread, which
// fills chunks; the workers write and hash the chunks in order, one worker at a time (one is
// "draining"), and hand the buffers back. When all chunks are taken, the thread waits for one:
// the transfers then wait too, so a download never holds more than its chunks.
struct Download {
    std::size_t ticket;
    std::uint64_t allowance;  // bytes of the body still taken: size + 1 in all
    Buffer filling;
    std::size_t filled = 0;
    // Made by the worker that writes the first chunk, as a verified copy makes its temporary
    // file once the response is there; used by one worker at a time.
    std::optional<files::VerifiedWriter> writer;

    std::mutex mutex;
    std::condition_variable freed;
    std::deque<std::pair<Buffer, std::size_t>> full;
    std::vector<Buffer> spare;
    std::size_t buffers = 0;
    bool draining = false;
    bool ending = false;
    std::optional<Error> write_error;
    std::optional<Error> transfer_error;

    Download(std::size_t ticket, std::uint64_t size)
        : ticket(ticket), allowance(size == std::numeric_limits<std::uint64_t>::max() ? size : size + 1) {}
};

}  // namespace

struct InstallQueue::State {
    enum class Step {
        waiting,      // nothing done yet
        checking,     // target and cache entry being hashed
        to_download,  // waiting for a free transfer
        downloading,
        to_stage,     // in the cache, waiting for its folder or a worker
        staging,      // being copied into a temporary file beside its target
        in_place,     // final: the target is already right
        ready,        // final: the verified copy waits for its rename
        failed,       // final: `error` is why
        done,         // installed, skipped or dropped
    };
    struct Item {
        QueuedFile file;
        std::optional<platform::RealFolder> folder;
        bool ahead = false;
        Step step = Step::waiting;
        std::optional<files::VerifiedStagedFile> staged;
        std::optional<Error> error;
        std::unique_ptr<Download> download;
    };
    using Completion = std::move_only_function<void(State&)>;

    files::HttpAgent& agent;
    platform::RealFolder cache;
    std::optional<files::Authorization> auth;
    bool repair;
    // Room for every file from the start: the workers hold on to items while more are queued.
    std::vector<Item> items;
    // The folders known to exist, by their path relative to the game folder.
    std::unordered_map<std::string, platform::RealFolder> folders;
    std::size_t turn = 0;
    std::size_t first_failed = std::numeric_limits<std::size_t>::max();

    // What the workers hand back, run on the queue's thread; and how that thread sleeps.
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Completion> completions;
    bool sleeping = false;
    bool in_transfers = false;
    // The queue is going: work not begun is not begun.
    std::atomic<bool> stopping = false;

    std::optional<files::HttpTransfers> transfers;
    // How many files, from the one whose turn it is, may be copied beside their targets ahead
    // of their turn.
    std::size_t window = 0;
    // What a worker reads of a file to check it: fixed once the file is queued, and kept where
    // it is while the queue grows.
    struct ToCheck {
        std::size_t ticket;
        const QueuedFile* file;
        const platform::RealFolder* folder;  // none when the folder was not there
    };
    // The run of checks being gathered, and its bytes.
    std::vector<ToCheck> check_run;
    std::uint64_t check_run_bytes = 0;
    // The jobs scheduling makes go to the workers together.
    std::vector<files::WorkerPool::Job> batch;
    // The files waiting for a transfer, by ticket, and the downloads under way: a download
    // counts until its last chunk is written, so the chunks held stay bounded.
    std::set<std::size_t> download_queue;
    std::size_t downloads = 0;
    // The files that are in the cache and wait for their copy, by ticket (some may have moved on
    // since): the window is searched only when there are any.
    std::set<std::size_t> stage_queue;
    // Last, so it is the first to go: its workers finish before anything they use is gone.
    files::WorkerPool workers;

    State(files::HttpAgent& agent, platform::RealFolder cache, std::optional<files::Authorization> auth, bool repair,
          std::size_t files)
        : agent(agent), cache(std::move(cache)), auth(std::move(auth)), repair(repair) {
        items.reserve(files);
        window = std::max<std::size_t>(4 * workers.size(), 2 * files::kMaxTransfers);
    }

    ~State() {
        stopping = true;
        // Transfers first: no body may reach a download any more.
        transfers.reset();
        for (auto& item : items)
            if (item.download) end_download(*item.download, Error("la descarga fue abandonada"));
        // What was set aside runs all the same; checks not begun are not begun.
        workers.post_all(std::move(batch));
    }

    static bool final(Step step) {
        return step == Step::in_place || step == Step::ready || step == Step::failed || step == Step::done;
    }

    // ---- from the workers ----

    void complete(Completion completion) {
        bool notify = false;
        {
            std::lock_guard lock(mutex);
            completions.push_back(std::move(completion));
            notify = sleeping;
            // Under the lock: once the queue's thread is out of the transfers' wait, it may end
            // them (and the queue) at any moment.
            if (in_transfers) transfers->wake();
        }
        if (notify) wake.notify_one();
    }

    // ---- the work of one file, step by step ----

    void fail_item(std::size_t ticket, Error error) {
        Item& item = items[ticket];
        item.step = Step::failed;
        item.error = std::move(error);
        if (ticket >= first_failed) return;
        first_failed = ticket;
        // Nothing after the first failure will be installed: its downloads go at once.
        for (std::size_t t = ticket + 1; t < items.size(); ++t)
            if (items[t].step == Step::downloading) drop_download(t);
    }

    // Joins the file to the run of checks, which goes to the workers once it is full.
    void check(std::size_t ticket) {
        Item& item = items[ticket];
        item.step = Step::checking;
        check_run.push_back({ticket, &item.file, item.folder ? &*item.folder : nullptr});
        check_run_bytes += item.file.size;
        if (check_run.size() >= kCheckRunFiles || check_run_bytes >= kCheckRunBytes) end_check_run();
    }

    // The run's checks, one after the other on one worker, handed back together.
    void end_check_run() {
        if (check_run.empty()) return;
        struct Checked {
            std::size_t ticket;
            Result<bool> in_place;
            Result<bool> cached;
        };
        const std::size_t rank = check_run.front().ticket;
        batch.push_back({rank, [this, run = std::move(check_run)] {
            std::vector<Checked> checked;
            checked.reserve(run.size());
            for (const auto& [ticket, file, folder] : run) {
                if (stopping) return;
                Result<bool> in_place = false;
                if (folder) in_place = file_matches(*folder, file->name, file->size, file->sha256);
                Result<bool> cached = false;
                if (in_place && !*in_place) cached = file_matches(cache, file->sha256, file->size, file->sha256);
                checked.push_back({ticket, std::move(in_place), std::move(cached)});
            }
            complete([checked = std::move(checked)](State& s) mutable {
                for (auto& [ticket, in_place, cached] : checked) s.on_checked(ticket, in_place, cached);
            });
        }});
        check_run.clear();
        check_run_bytes = 0;
    }

    void on_checked(std::size_t ticket, Result<bool>& in_place, Result<bool>& cached) {
        Item& item = items[ticket];
        if (item.step != Step::checking) return;
        if (!in_place) return fail_item(ticket, std::move(in_place.error()));
        if (*in_place) {
            item.step = Step::in_place;
            return;
        }
        if (!cached) return fail_item(ticket, std::move(cached.error()));
        if (*cached) {
            to_stage(ticket);
        } else {
            wait_for_transfer(ticket);
        }
    }

    void start_download(std::size_t ticket) {
        Item& item = items[ticket];
        auto url = files::check_https_url(item.file.url);
        if (!url) return fail_item(ticket, std::move(url.error()));
        if (!transfers) transfers.emplace(agent);
        item.download = std::make_unique<Download>(ticket, item.file.size);
        ++downloads;
        auto started = transfers->start(ticket, *url, auth ? &*auth : nullptr,
                                        [this, &item](std::span<const std::byte> piece) { return take(item, piece); });
        if (!started) {
            item.download.reset();
            --downloads;
            return fail_item(ticket, std::move(started.error()));
        }
        item.step = Step::downloading;
    }

    // The temporary file in the cache that a download goes to.
    Result<files::VerifiedWriter> cache_writer(const QueuedFile& file) const {
        return files::VerifiedWriter::create(cache, file.size, std::string(file.sha256),
                                             file.sha1 ? std::optional<std::string>(*file.sha1) : std::nullopt,
                                             files::Hashing::on_writer);
    }

    // A piece of a body, on this thread: into chunks for the workers. False stops the transfer:
    // once size + 1 bytes are in (the size is wrong whatever follows) or a write failed.
    bool take(Item& item, std::span<const std::byte> piece) {
        Download& d = *item.download;
        piece = piece.first(static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), d.allowance)));
        d.allowance -= piece.size();
        while (!piece.empty()) {
            if (!d.filling) {
                d.filling = next_buffer(d);
                if (!d.filling) return false;
                d.filled = 0;
            }
            const std::size_t n = std::min(kChunk - d.filled, piece.size());
            std::memcpy(d.filling.get() + d.filled, piece.data(), n);
            d.filled += n;
            piece = piece.subspan(n);
            if (d.filled == kChunk && !hand_over(d)) return false;
        }
        return d.allowance > 0;
    }

    // A free buffer, waiting for the workers to free one when all are taken; none after a
    // write failed.
    static Buffer next_buffer(Download& d) {
        std::unique_lock lock(d.mutex);
        if (d.spare.empty() && d.buffers < kChunksPerDownload) {
            ++d.buffers;
            return std::make_unique_for_overwrite<std::byte[]>(kChunk);
        }
        d.freed.wait(lock, [&] { return !d.spare.empty() || d.write_error; });
        if (d.write_error) return nullptr;
        Buffer buffer = std::move(d.spare.back());
        d.spare.pop_back();
        return buffer;
    }

    // The filled chunk goes to the workers; false once a write has failed.
    bool hand_over(Download& d) {
        std::unique_lock lock(d.mutex);
        d.full.emplace_back(std::move(d.filling), d.filled);
        d.filled = 0;
        const bool failed = d.write_error.has_value();
        start_draining(d, lock);
        return !failed;
    }

    // The body has ended; `error` when its transfer failed.
    void end_download(Download& d, std::optional<Error> error) {
        // A chunk cut short by a failed transfer is never written: a copy that fails while
        // reading writes nothing more.
        if (!error && d.filling && d.filled > 0) {
            hand_over(d);
        }
        d.filling.reset();
        std::unique_lock lock(d.mutex);
        if (d.ending) return;
        d.ending = true;
        d.transfer_error = std::move(error);
        start_draining(d, lock);
    }

    void start_draining(Download& d, std::unique_lock<std::mutex>& lock) {
        if (d.draining) return;
        d.draining = true;
        lock.unlock();
        workers.post({d.ticket, [this, &d] { drain(d); }});
    }

    // On a worker: writes the next chunk; after the last one, the checks and the rename into the
    // cache.
    void drain(Download& d) {
        const std::size_t ticket = d.ticket;
        std::unique_lock lock(d.mutex);
        if (!d.full.empty()) {
            auto [buffer, size] = std::move(d.full.front());
            d.full.pop_front();
            const bool write = !d.write_error && !stopping;
            lock.unlock();
            Result<bool> written = true;
            if (write) written = write_chunk(d, {buffer.get(), size});
            lock.lock();
            if (!written && !d.write_error) d.write_error = std::move(written.error());
            d.spare.push_back(std::move(buffer));
            d.freed.notify_all();
            // One chunk a job: between two, the workers turn to earlier files' work.
            if (!d.full.empty()) {
                lock.unlock();
                workers.post({ticket, [this, &d] { drain(d); }});
                return;
            }
        }
        if (!d.ending) {
            d.draining = false;
            return;
        }
        lock.unlock();
        // The body is in. Its own write errors come first, as when it was read in order.
        Result<> outcome;
        if (d.write_error) {
            outcome = fail(*d.write_error);
        } else if (d.transfer_error) {
            outcome = fail(*d.transfer_error);
        } else {
            // An empty body still has its temporary file made and checked.
            if (auto written = write_chunk(d, {}); !written) outcome = fail(std::move(written.error()));
        }
        if (outcome) {
            auto staged = d.writer->finish();
            if (!staged) {
                outcome = fail(std::move(staged.error()));
            } else {
                outcome = staged->persist_as(items[ticket].file.sha256);
            }
        }
        d.writer.reset();
        complete([ticket, outcome = std::move(outcome)](State& s) mutable {
            Item& item = s.items[ticket];
            item.download.reset();
            --s.downloads;
            if (item.step != Step::downloading) return;
            if (!outcome) return s.fail_item(ticket, std::move(outcome.error()));
            s.to_stage(ticket);
        });
    }

    Result<bool> write_chunk(Download& d, std::span<const std::byte> chunk) {
        if (!d.writer) {
            auto writer = cache_writer(items[d.ticket].file);
            if (!writer) return fail(std::move(writer.error()));
            d.writer.emplace(std::move(*writer));
        }
        return d.writer->write(chunk);
    }

    // Ends an unwanted download at once; its buffers and temporary file go when it has drained.
    void drop_download(std::size_t ticket) {
        Item& item = items[ticket];
        if (transfers) transfers->abandon(ticket);
        item.step = Step::done;
        if (item.download) end_download(*item.download, Error("la descarga fue abandonada"));
    }

    void on_transfer_end(std::size_t ticket, Result<> result) {
        Item& item = items[ticket];
        if (!item.download) return;
        end_download(*item.download, result ? std::nullopt : std::optional<Error>(std::move(result.error())));
    }

    void stage(std::size_t ticket) {
        Item& item = items[ticket];
        item.step = Step::staging;
        batch.push_back({ticket, [this, ticket, &file = item.file, folder = *item.folder] {
            if (stopping) return;
            auto staged = copy_from_cache(file, folder);
            complete([ticket, staged = std::move(staged)](State& s) mutable {
                Item& item = s.items[ticket];
                if (item.step != Step::staging) return;
                if (!staged) return s.fail_item(ticket, std::move(staged.error()));
                item.staged.emplace(std::move(*staged));
                item.step = Step::ready;
            });
        }});
    }

    // The cache entry, checked again on its way out (it may have changed since it was checked),
    // into a temporary file beside the target.
    Result<files::VerifiedStagedFile> copy_from_cache(const QueuedFile& file,
                                                      const platform::RealFolder& folder) const {
        if (file.name.empty()) return fail("El archivo destino no tiene carpeta padre");
        auto source = cache.open_read(file.sha256);
        if (!source) return fail(source.error());
        return files::copy_verified_to_temp(std::move(*source), folder, file.size, file.sha256, file.sha1,
                                            hashing_for(file.size));
    }

    // ---- the queue's thread ----

    void to_stage(std::size_t ticket) {
        items[ticket].step = Step::to_stage;
        stage_queue.insert(ticket);
    }

    // Starts what may start: in ticket order, within the window, nothing past a failure, and a
    // file that waits for its turn only in its turn.
    void wait_for_transfer(std::size_t ticket) {
        items[ticket].step = Step::to_download;
        download_queue.insert(ticket);
    }

    // A file's first step: its check, or with the repair flag its wait for a transfer.
    void begin(std::size_t ticket) {
        if (repair) {
            wait_for_transfer(ticket);
        } else {
            check(ticket);
        }
    }

    // Checks run as far ahead as files are queued, from the moment they are: one holds nothing
    // once done. So do downloads, in ticket order as transfers come free: what they leave is a
    // cache entry. Copies beside their targets, which hold files, run within the window.
    void schedule() {
        end_check_run();
        // A file waiting for its turn is checked in its turn, in a run of its own.
        if (items[turn].step == Step::waiting) {
            begin(turn);
            end_check_run();
        }
        while (!download_queue.empty() && *download_queue.begin() < first_failed &&
               downloads < files::kMaxTransfers) {
            const std::size_t t = *download_queue.begin();
            download_queue.erase(download_queue.begin());
            if (items[t].step == Step::to_download) start_download(t);
        }
        const std::size_t end = std::min({items.size(), turn + window, first_failed});
        for (auto it = stage_queue.begin(); it != stage_queue.end() && *it < end;) {
            const std::size_t t = *it;
            Item& item = items[t];
            if (item.step != Step::to_stage) {
                it = stage_queue.erase(it);
                continue;
            }
            if (!item.folder) {
                auto known = folders.find(item.file.folder);
                if (known == folders.end()) {
                    ++it;
                    continue;
                }
                item.folder = known->second;
            }
            stage(t);
            it = stage_queue.erase(it);
        }
        workers.post_all(std::move(batch));
        batch.clear();
    }

    // Waits for something to happen (a worker's completion, a transfer's progress) and handles it.
    void wait_and_handle() {
        std::vector<Completion> ready;
        const bool run_transfers = transfers && transfers->running() > 0;
        bool idle = false;
        {
            std::unique_lock lock(mutex);
            idle = completions.empty();
            if (idle && run_transfers) {
                in_transfers = true;  // a completion now interrupts the transfers' wait
            } else if (idle) {
                sleeping = true;
                wake.wait_for(lock, kWaitSlice, [&] { return !completions.empty(); });
                sleeping = false;
            }
            ready.swap(completions);
        }
        if (run_transfers) {
            auto ended = transfers->run(idle ? kWaitSlice : std::chrono::milliseconds(0));
            {
                std::lock_guard lock(mutex);
                in_transfers = false;
                for (auto& completion : completions) ready.push_back(std::move(completion));
                completions.clear();
            }
            if (!ended) {
                // curl itself failed: every transfer under way ends with its error.
                for (std::size_t t = turn; t < items.size(); ++t) {
                    if (items[t].step != Step::downloading || !items[t].download) continue;
                    transfers->abandon(t);
                    on_transfer_end(t, fail(ended.error()));
                }
            } else {
                for (auto& end : *ended) on_transfer_end(static_cast<std::size_t>(end.id), std::move(end.result));
            }
        }
        for (auto& completion : ready) completion(*this);
    }

    Item& wait_for(std::size_t ticket) {
        turn = ticket;
        Item& item = items[ticket];
        while (true) {
            schedule();
            if (final(item.step)) return item;
            wait_and_handle();
        }
    }
};

InstallQueue::InstallQueue(files::HttpAgent& agent, platform::RealFolder cache,
                           std::optional<files::Authorization> auth, bool repair, std::size_t files)
    : state_(std::make_unique<State>(agent, std::move(cache), std::move(auth), repair, files)) {}

InstallQueue::~InstallQueue() = default;

std::size_t InstallQueue::queue(QueuedFile file, std::optional<platform::RealFolder> folder_now, bool ahead) {
    auto& s = *state_;
    if (s.items.size() == s.items.capacity()) throw std::length_error("more files queued than announced");
    auto& item = s.items.emplace_back();
    item.file = std::move(file);
    item.folder = std::move(folder_now);
    item.ahead = ahead;
    const std::size_t ticket = s.items.size() - 1;
    if (ahead) {
        s.begin(ticket);
        // Full runs of checks start while the rest is queued, one for each worker at a time.
        if (s.batch.size() >= s.workers.size()) {
            s.workers.post_all(std::move(s.batch));
            s.batch.clear();
        }
    }
    return ticket;
}

Result<> InstallQueue::install_file_via_cache(std::size_t ticket, const platform::RealFolder& folder) {
    auto& s = *state_;
    // Its folder exists now, for every later file queued for the same folder too.
    if (!s.items[ticket].folder) {
        s.items[ticket].folder = folder;
        s.folders.try_emplace(s.items[ticket].file.folder, folder);
    }
    auto& item = s.wait_for(ticket);
    Result<> result;
    switch (item.step) {
        case State::Step::ready:
            result = item.staged->persist_as(item.file.name);
            item.staged.reset();
            break;
        case State::Step::failed:
            result = fail(std::move(*item.error));
            break;
        default:
            break;
    }
    item.step = State::Step::done;
    return result;
}

void InstallQueue::aside(std::function<void()> job) {
    // With the next jobs posted: a wake-up for each would cost the queueing more.
    state_->batch.push_back({0, std::move(job)});
}

const QueuedFile* InstallQueue::queued(std::size_t ticket) const {
    return ticket < state_->items.size() ? &state_->items[ticket].file : nullptr;
}

void InstallQueue::skip(std::size_t ticket) {
    auto& s = *state_;
    s.turn = ticket;
    auto& item = s.items[ticket];
    if (item.step == State::Step::downloading) s.drop_download(ticket);
    item.staged.reset();
    item.step = State::Step::done;
}

}  // namespace wyvern::pack
