// The index process on Windows. The main thread waits for clients on the
// named pipe and for the end: the program that started it ending (its
// process handle, opened at the start), that program's word that it ends
// (the event tarvvovad-index-end-PID, when it made one), or a console's
// close or Ctrl event.
// Each connection gets a thread of its own for its one request. The live
// index's own threads run in background mode.
#include <windows.h>

#include <tlhelp32.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "helper/index_serve.h"
#include "helper/output.h"
#include "index/channel_win32.h"
#include "index/live.h"
#include "scope/scope.h"
#include "text/percent.h"
#include "text/query_bytes.h"

namespace tarv_helper {
namespace {

constexpr int kRequestMs = 2000;
constexpr unsigned kMaxConnections = 32;
constexpr unsigned kDefaultCheckThreads = 8;

// Set when the server is to end; the ctrl handler waits on g_done for the
// snapshot's save, since the system ends the process when a close, log-off
// or shut-down handler returns.
HANDLE g_stop = nullptr;
HANDLE g_done = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    SetEvent(g_stop);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(g_done, 4500);
    return TRUE;
}

class Connections {
public:
    bool begin() {
        std::lock_guard<std::mutex> hold(mu_);
        if (running_ >= kMaxConnections) return false;
        ++running_;
        return true;
    }
    void end() {
        std::lock_guard<std::mutex> hold(mu_);
        if (--running_ == 0) idle_.notify_all();
    }
    void wait_idle() {
        std::unique_lock<std::mutex> hold(mu_);
        idle_.wait(hold, [this] { return running_ == 0; });
    }

private:
    std::mutex mu_;
    std::condition_variable idle_;
    unsigned running_ = 0;
};

std::string search_answer(const tarv_index::LiveIndex& live, const tarv_index::Request& r) {
    const tarv_index::GenerationPtr g = live.current();
    if (!g) return tarv_index::not_ready_line();
    const tarv_index::Answer a = live.query(g, r.query, r.max_results, index_check_threads());
    std::string text;
    for (const std::string& p : a.paths) {
        const size_t at = text.size();
        text.resize(at + 3 * p.size());
        text.resize(at + tarv_text::percent_encode(p.data(), p.size(), &text[at]));
        text += '\n';
    }
    const Closing closing(a.unreadable, a.limited);
    text.append(closing.buf, closing.len);
    return text;
}

void answer(HANDLE pipe, const tarv_index::LiveIndex& live) {
    std::string error;
    const std::optional<tarv_index::Request> r = tarv_index::PipeServer::read_request(pipe, kRequestMs, &error);
    if (!r) {
        if (!error.empty()) tarv_index::PipeServer::answer(pipe, "error " + error + "\n");
    } else if (r->kind == tarv_index::Request::kStatus) {
        tarv_index::PipeServer::answer(pipe, tarv_index::status_line(live.status()) + "\n");
    } else {
        tarv_index::PipeServer::answer(pipe, search_answer(live, *r));
    }
    // The client reads what is in the pipe before it sees the end.
    FlushFileBuffers(pipe);
    CloseHandle(pipe);
}

// The process that started this one, opened so that its end can be waited
// for; null when it has ended already (or its id now names a newer
// process).
HANDLE open_parent() {
    const DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return nullptr;
    PROCESSENTRY32W e;
    e.dwSize = sizeof e;
    for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e))
        if (e.th32ProcessID == self) parent = e.th32ParentProcessID;
    CloseHandle(snap);
    if (parent == 0) return nullptr;
    const HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent);
    if (!h) return nullptr;
    // A process made after this one is not its parent: the id was reused.
    FILETIME made, mine, unused1, unused2, unused3;
    if (!GetProcessTimes(h, &made, &unused1, &unused2, &unused3) ||
        !GetProcessTimes(GetCurrentProcess(), &mine, &unused1, &unused2, &unused3) ||
        CompareFileTime(&made, &mine) > 0 || WaitForSingleObject(h, 0) == WAIT_OBJECT_0) {
        CloseHandle(h);
        return nullptr;
    }
    return h;
}

}  // namespace

unsigned index_check_threads() {
    uint64_t n = 0;
    if (const char* t = getenv("TARVVOVAD_INDEX_CHECK_THREADS"); t && tarv_text::parse_count(t, n) && n >= 1)
        return unsigned(n < 64 ? n : 64);
    return kDefaultCheckThreads;
}

int run_index_serve() {
    if (tarv_index::index_turned_off()) return 0;
    const HANDLE parent = open_parent();
    if (!parent) return 0;  // it ended before we looked
    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!g_stop || !g_done) return 1;
    SetConsoleCtrlHandler(on_console_event, TRUE);

    std::string why;
    const std::string name = tarv_index::channel_path(&why);
    if (name.empty()) {
        fprintf(stderr, "tarvvovad-helper: index-serve: no channel: %s\n", why.c_str());
        return 1;
    }
    tarv_index::PipeServer server;
    switch (server.listen(name, &why)) {
        case tarv_index::PipeServer::Listen::kListening:
            break;
        case tarv_index::PipeServer::Listen::kBusy:
            return 0;
        case tarv_index::PipeServer::Listen::kFailed:
            fprintf(stderr, "tarvvovad-helper: index-serve: %s\n", why.c_str());
            return 1;
    }

    tarv_index::LiveOptions options;
    options.scope = tarv_index::system_scope();
    options.snapshot = tarv_index::snapshot_path();
    options.desktops = tarv_scope::desktop_folders(tarv_scope::process_search_environment());
    tarv_index::LiveIndex live(std::move(options));
    live.start();

    Connections connections;
    std::vector<HANDLE> wake{g_stop, parent};
    const HANDLE told = OpenEventW(SYNCHRONIZE, FALSE,
                                   (L"Local\\tarvvovad-index-end-" + std::to_wstring(GetProcessId(parent))).c_str());
    if (told) wake.push_back(told);
    for (;;) {
        const tarv_index::PipeServer::Accepted a = server.accept_own(wake, INFINITE);
        if (a.woken) break;
        if (!a.pipe) continue;
        if (!connections.begin()) {
            CloseHandle(a.pipe);
            continue;
        }
        try {
            std::thread([pipe = a.pipe, &live, &connections] {
                answer(pipe, live);
                connections.end();
            }).detach();
        } catch (const std::system_error&) {
            CloseHandle(a.pipe);
            connections.end();
        }
    }
    // New clients find no server at once (and use the snapshot); those
    // being answered get their answers; then the snapshot is saved.
    server.close();
    connections.wait_idle();
    live.stop();
    SetEvent(g_done);
    if (told) CloseHandle(told);
    CloseHandle(parent);
    return 0;
}

}  // namespace tarv_helper
