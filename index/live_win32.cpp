// The live index on Windows: a thread of its own, in background mode (idle
// CPU and I/O priority), loads or builds the first generation, publishes it,
// then follows the disk with ReadDirectoryChangesW.
//
// Each root of the scope is watched with its subtree, and each desktop
// folder by itself as well: the desktops' changes then come on a watch of
// their own (Wine reports to a watch only the entries of the watched folder
// itself, none from its subfolders). The watches start before the first
// generation is read, so nothing changed while it is read is missed. A
// change names an entry; its folder is read again, with the other folders
// of the batch, in one catch-up that looks at those folders only
// (build_win32.h). When a watch's buffer overflowed (no entries returned),
// a catch-up by modification times finds what was missed.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "index/build_win32.h"
#include "index/live.h"
#include "index/live_core.h"
#include "text/utf16_win32.h"

namespace tarv_index {
namespace {

constexpr DWORD kWatchBytes = 64 * 1024;  // the most a watch's buffer may hold
constexpr DWORD kWatchFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;
// WaitForMultipleObjects takes at most 64 handles, one of them the stop event.
constexpr size_t kMaxWatches = MAXIMUM_WAIT_OBJECTS - 1;

void run_at_idle_priority() {
    SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
}

std::wstring with_backslashes(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return utf8_to_wide(path);
}

// One folder watched with its subtree.
struct Watch {
    std::wstring dir;  // as the index spells it
    HANDLE folder = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED overlapped{};
    std::vector<DWORD> buffer = std::vector<DWORD>(kWatchBytes / sizeof(DWORD));
    bool armed = false;

    ~Watch() {
        if (folder != INVALID_HANDLE_VALUE) {
            if (armed) {
                CancelIoEx(folder, &overlapped);
                DWORD ignored;
                GetOverlappedResult(folder, &overlapped, &ignored, TRUE);
            }
            CloseHandle(folder);
        }
        if (event) CloseHandle(event);
    }

    bool open(const std::wstring& path) {
        dir = path;
        folder = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return folder != INVALID_HANDLE_VALUE && event && arm();
    }

    bool arm() {
        ResetEvent(event);
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event;
        armed = ReadDirectoryChangesW(folder, buffer.data(), kWatchBytes, TRUE, kWatchFilter, nullptr, &overlapped,
                                      nullptr) != 0;
        return armed;
    }

    // After the event was set: the folders whose entries changed into
    // folders (events: how many changes were named); false when the buffer
    // overflowed (what changed is not known).
    bool take(std::set<std::wstring>& folders, uint64_t& events) {
        DWORD bytes = 0;
        const bool ok = GetOverlappedResult(folder, &overlapped, &bytes, FALSE) != 0;
        armed = false;
        const bool overflow = !ok || bytes == 0;
        if (!overflow) events += collect(bytes, folders);
        arm();
        return !overflow;
    }

private:
    uint64_t collect(DWORD bytes, std::set<std::wstring>& folders) const {
        const char* base = reinterpret_cast<const char*>(buffer.data());
        uint64_t n = 0;
        for (DWORD at = 0; at + sizeof(FILE_NOTIFY_INFORMATION) <= bytes; ++n) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + at);
            const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            const size_t cut = name.rfind(L'\\');
            if (cut == std::wstring::npos) {
                folders.insert(dir);
            } else {
                std::wstring parent = dir;
                if (parent.empty() || parent.back() != L'\\') parent += L'\\';
                folders.insert(parent + name.substr(0, cut));
            }
            if (info->NextEntryOffset == 0) {
                ++n;
                break;
            }
            at += info->NextEntryOffset;
        }
        return n;
    }
};

}  // namespace

struct LiveIndex::State : LiveCore {
    std::thread worker;
    HANDLE stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> hold_events{false};
    std::atomic<bool> holding{false};
    ULONGLONG saved_at = 0;

    ~State() {
        if (stop_event) CloseHandle(stop_event);
    }

    // The roots, then the desktops, each folder once (letter case aside).
    std::vector<std::wstring> watched_folders() const {
        std::vector<std::wstring> dirs, keys;
        auto add = [&](const std::string& path) {
            std::wstring dir = with_backslashes(path), key = dir;
            if (!key.empty()) CharUpperBuffW(key.data(), DWORD(key.size()));
            while (key.size() > 3 && key.back() == L'\\') key.pop_back();
            for (const std::wstring& k : keys)
                if (k == key) return;
            keys.push_back(key);
            dirs.push_back(dir);
        };
        for (const std::string& r : options.scope.roots) add(r);
        for (const std::string& d : options.desktops) add(d);
        if (dirs.size() > kMaxWatches) dirs.resize(kMaxWatches);
        return dirs;
    }

    void follow(std::vector<std::unique_ptr<Watch>>& watches) {
        std::vector<HANDLE> events{stop_event};
        for (const auto& w : watches) events.push_back(w->event);
        std::set<std::wstring> changed;
        bool overflow = false;
        ULONGLONG batch_due = 0;  // 0: no batch waits
        // A batch copies every folder it does not read: under changes that
        // never stop (a busy temporary folder), the batches take at most a
        // third of the time, each waiting twice as long as the last took.
        ULONGLONG next_batch = 0;
        for (;;) {
            // A batch that is due is read before more changes are taken, so
            // that changes that never stop do not hold it back.
            const ULONGLONG now = GetTickCount64();
            if (batch_due && now >= batch_due) {
                read_batch(changed, overflow);
                const ULONGLONG done = GetTickCount64();
                next_batch = done + 2 * (done - now);
                batch_due = 0;
                continue;
            }
            const DWORD wait = batch_due ? DWORD(batch_due - now) : INFINITE;
            if (hold_events.load()) {  // a test lets the changes pile up
                holding.store(true);
                if (WaitForSingleObject(stop_event, 10) == WAIT_OBJECT_0) return;
                continue;
            }
            holding.store(false);
            const DWORD r = WaitForMultipleObjects(DWORD(events.size()), events.data(), FALSE, wait);
            if (r == WAIT_OBJECT_0) return;
            if (r > WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + events.size()) {
                Watch& w = *watches[r - WAIT_OBJECT_0 - 1];
                uint64_t named = 0;
                const bool known = w.take(changed, named);
                {
                    std::lock_guard<std::mutex> hold(mu);
                    status.follow.events += named;
                    if (!known) ++status.follow.overflows;
                }
                if (!known) overflow = true;
                if (!batch_due) batch_due = std::max(GetTickCount64() + options.gather_ms, next_batch);
            } else if (r != WAIT_TIMEOUT) {
                return;  // the handles are gone: nothing more can be followed
            }
        }
    }

    // The folders of a batch read again; after an overflow, every folder
    // whose time changed.
    void read_batch(std::set<std::wstring>& changed, bool& overflow) {
        const GenerationPtr old = newest();
        if (old && (overflow || !changed.empty())) {
            GenerationPtr now;
            if (overflow) {
                now = Generation::catch_up(*old, options.scope);
            } else {
                std::vector<std::string> folders;
                for (const std::wstring& f : changed) folders.push_back(wide_to_utf8(f));
                now = read_again(*old, options.scope, folders);
            }
            publish(now, true);
            std::lock_guard<std::mutex> hold(mu);
            ++status.follow.merges;
            if (overflow) ++status.follow.full_sweeps;
        }
        changed.clear();
        overflow = false;
        if (GetTickCount64() - saved_at >= options.save_period_ms) save_now();
    }

    void run() {
        run_at_idle_priority();
        std::vector<std::unique_ptr<Watch>> watches;
        if (options.follow)
            for (const std::wstring& dir : watched_folders()) {
                auto w = std::make_unique<Watch>();
                if (w->open(dir)) watches.push_back(std::move(w));
            }
        first_generation();
        save_now();
        if (watches.empty()) return;
        {
            std::lock_guard<std::mutex> hold(mu);
            status.follow.following = true;
        }
        follow(watches);
        std::lock_guard<std::mutex> hold(mu);
        status.follow.following = false;
    }

    void save_now() {
        saved_at = GetTickCount64();
        save_if_changed();
    }
};

LiveIndex::LiveIndex(LiveOptions options) : state_(new State) { state_->options = std::move(options); }

LiveIndex::~LiveIndex() { stop(); }

void LiveIndex::start() {
    if (state_->worker.joinable()) return;
    ResetEvent(state_->stop_event);
    state_->worker = std::thread([s = state_.get()] { s->run(); });
}

void LiveIndex::stop() {
    SetEvent(state_->stop_event);
    if (state_->worker.joinable()) state_->worker.join();
    state_->save_if_changed();
}

void LiveIndex::hold_events_for_tests(bool hold) {
    state_->hold_events.store(hold);
    if (!hold || !state_->worker.joinable()) return;
    for (int i = 0; i < 500 && !state_->holding.load(); ++i) Sleep(10);
}

GenerationPtr LiveIndex::current() const { return state_->newest(); }

// Every path is looked at: a change notification's buffer cannot be asked
// whether something waits in it unread.
Answer LiveIndex::query(const GenerationPtr& g, std::string_view query, uint64_t max_results, unsigned threads) const {
    return g->query(query, max_results, threads, nullptr, threads);
}

LiveStatus LiveIndex::status() const { return state_->status_now(); }

}  // namespace tarv_index
