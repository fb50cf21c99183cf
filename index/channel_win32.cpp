// The index process's channel on Windows: a named pipe whose access list
// lets in this user alone, refusing remote clients; both ends check the
// other's process token; every wait is an overlapped operation with a
// deadline, cancelled when it passes.
#include "index/channel_win32.h"

#include <windows.h>

#include <sddl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "text/utf16_win32.h"

namespace tarv_index {
namespace {

constexpr size_t kMaxReplyBytes = size_t(1) << 30;
// A server that has begun its answer keeps writing; a pause this long
// means it is stuck.
constexpr int kStallMs = 1000;
// How long a server's write may wait on a client that does not read.
constexpr int kSendLimitMs = 5000;
constexpr DWORD kPipeBuffer = 64 * 1024;

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool set_why(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

struct Handle {
    HANDLE h = nullptr;
    explicit Handle(HANDLE v) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
    ~Handle() {
        if (h) CloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

enum class Io { kDone, kEnd, kTimeout, kFailed };

// What CreateNamedPipe says when the first instance of a name exists.
bool busy_error(DWORD err) { return err == ERROR_ACCESS_DENIED || err == ERROR_PIPE_BUSY; }

// One read or write on an overlapped handle, given up at deadline.
Io overlapped_io(HANDLE h, bool write, void* buf, DWORD n, DWORD* done, int64_t deadline) {
    *done = 0;
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.h) return Io::kFailed;
    OVERLAPPED ov{};
    ov.hEvent = event.h;
    const BOOL ok = write ? WriteFile(h, buf, n, nullptr, &ov) : ReadFile(h, buf, n, nullptr, &ov);
    if (!ok) {
        const DWORD err = GetLastError();
        if (err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED || err == ERROR_NO_DATA) return Io::kEnd;
        if (err != ERROR_IO_PENDING) return Io::kFailed;
    }
    const int64_t left = deadline - now_ms();
    if (WaitForSingleObject(event.h, left > 0 ? DWORD(left) : 0) != WAIT_OBJECT_0) {
        CancelIoEx(h, &ov);
        GetOverlappedResult(h, &ov, done, TRUE);
        return Io::kTimeout;
    }
    if (!GetOverlappedResult(h, &ov, done, FALSE)) {
        const DWORD err = GetLastError();
        if (err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED || err == ERROR_NO_DATA) return Io::kEnd;
        return Io::kFailed;
    }
    return Io::kDone;
}

bool send_all(HANDLE h, std::string_view text, int64_t deadline) {
    while (!text.empty()) {
        const DWORD n = DWORD(text.size() < (size_t(1) << 20) ? text.size() : (size_t(1) << 20));
        DWORD done = 0;
        if (overlapped_io(h, true, const_cast<char*>(text.data()), n, &done, deadline) != Io::kDone || done == 0)
            return false;
        text.remove_prefix(done);
    }
    return true;
}

std::vector<unsigned char> sid_bytes(const std::string& text) {
    std::vector<unsigned char> out;
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(utf8_to_wide(text).c_str(), &sid)) return out;
    const unsigned char* b = static_cast<const unsigned char*>(sid);
    out.assign(b, b + GetLengthSid(sid));
    LocalFree(sid);
    return out;
}

// The SID of the user a token belongs to, as text; "" when unreadable.
std::string token_user(HANDLE token) {
    DWORD need = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &need);
    if (need == 0) return "";
    std::vector<unsigned char> buf(need);
    if (!GetTokenInformation(token, TokenUser, buf.data(), need, &need)) return "";
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &text)) return "";
    std::string out = wide_to_utf8(text);
    LocalFree(text);
    return out;
}

// Connects to a server of this user's own at name: null when none answers
// in time. All instances busy (a server between two clients) is waited
// out until the deadline.
HANDLE connect_own(const std::string& name, int64_t deadline) {
    const std::string sid = current_user_sid();
    if (name.empty() || sid.empty()) return nullptr;
    const std::wstring wname = utf8_to_wide(name);
    for (;;) {
        HANDLE h = CreateFileW(wname.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            if (pipe_peer_runs_as(h, false, sid)) return h;
            CloseHandle(h);
            return nullptr;
        }
        if (GetLastError() != ERROR_PIPE_BUSY || now_ms() >= deadline) return nullptr;
        Sleep(5);
    }
}

// Reads until the server closes: false when it stalls, passes the deadline
// or says too much. The first byte may take up to first_deadline.
bool read_reply(HANDLE h, int64_t first_deadline, int64_t deadline, std::string& out) {
    char buf[65536];
    int64_t wait_to = first_deadline < deadline ? first_deadline : deadline;
    for (;;) {
        DWORD n = 0;
        switch (overlapped_io(h, false, buf, sizeof buf, &n, wait_to)) {
            case Io::kEnd:
                return true;
            case Io::kTimeout:
            case Io::kFailed:
                return false;
            case Io::kDone:
                break;
        }
        if (n == 0) continue;
        if (out.size() + n > kMaxReplyBytes) return false;
        out.append(buf, n);
        const int64_t stall = now_ms() + kStallMs;
        wait_to = stall < deadline ? stall : deadline;
    }
}

}  // namespace

std::optional<std::string> exchange(const std::string& name, const Request& request, int timeout_ms,
                                    int first_byte_ms) {
    if (timeout_ms <= 0) return std::nullopt;
    const int64_t deadline = now_ms() + timeout_ms;
    Handle pipe(connect_own(name, deadline));
    if (!pipe.h) return std::nullopt;
    std::string reply;
    if (!send_all(pipe.h, request_line(request), deadline) ||
        !read_reply(pipe.h, now_ms() + first_byte_ms, deadline, reply))
        return std::nullopt;
    return reply;
}

std::string current_user_sid() {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
    std::string sid = token_user(token);
    CloseHandle(token);
    return sid;
}

bool process_runs_as(DWORD pid, const std::string& sid) {
    const std::vector<unsigned char> want = sid_bytes(sid);
    if (want.empty()) return false;
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.h) return false;
    HANDLE token;
    if (!OpenProcessToken(process.h, TOKEN_QUERY, &token)) return false;
    const std::vector<unsigned char> have = sid_bytes(token_user(token));
    CloseHandle(token);
    return !have.empty() && EqualSid(PSID(have.data()), PSID(want.data()));
}

bool pipe_peer_runs_as(HANDLE pipe, bool peer_is_client, const std::string& sid) {
    ULONG pid = 0;
    const BOOL ok = peer_is_client ? GetNamedPipeClientProcessId(pipe, &pid) : GetNamedPipeServerProcessId(pipe, &pid);
    return ok && pid != 0 && process_runs_as(pid, sid);
}

std::string channel_path(std::string* why) {
    const std::string sid = current_user_sid();
    if (sid.empty()) return set_why(why, "this process's user is unknown"), "";
    std::string name = "\\\\.\\pipe\\tarvvovad-index-" + sid;
    // For tests only: servers side by side under one user, each with a
    // channel of its own.
    if (const wchar_t* tag = _wgetenv(L"TARVVOVAD_INDEX_CHANNEL"); tag && tag[0]) {
        const std::string t = wide_to_utf8(tag);
        for (char c : t)
            if (c == '\\' || c == '/') return set_why(why, "TARVVOVAD_INDEX_CHANNEL holds a separator"), "";
        name += "-" + t;
    }
    return name;
}

std::string snapshot_status_line(const std::string& path, const Scope& scope) {
    if (path.empty()) return "none";
    const GenerationPtr g = Generation::load(path, scope);
    struct _stat64 st;
    if (!g || _wstat64(utf8_to_wide(path).c_str(), &st) != 0) return "none";
    LiveStatus s;
    s.state = LiveState::kReady;
    s.files = g->files();
    s.folders = g->folders();
    s.updated_unix = int64_t(st.st_mtime);
    return status_line(s);
}

PipeServer::~PipeServer() { close(); }

DWORD PipeServer::next_instance(bool first, std::string* why) {
    SECURITY_ATTRIBUTES sa{sizeof sa, sd_, FALSE};
    const DWORD open = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    const DWORD mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
    const HANDLE h =
        CreateNamedPipeW(name_.c_str(), open, mode, PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, &sa);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        set_why(why, first && busy_error(err) ? "another server runs"
                                              : "CreateNamedPipe failed (" + std::to_string(err) + ")");
        return err ? err : ERROR_GEN_FAILURE;
    }
    waiting_ = h;
    connecting_ = false;
    return 0;
}

PipeServer::Listen PipeServer::listen(const std::string& name, std::string* why) {
    close();
    sid_ = current_user_sid();
    if (name.empty() || sid_.empty()) return set_why(why, "no pipe name"), Listen::kFailed;
    name_ = utf8_to_wide(name);
    // The owner and the only one let in: this user (protected from any
    // inherited entry).
    const std::wstring sddl = L"O:" + utf8_to_wide(sid_) + L"D:P(A;;GA;;;" + utf8_to_wide(sid_) + L")";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd_, nullptr)) {
        sd_ = nullptr;
        return set_why(why, "no security descriptor"), Listen::kFailed;
    }
    // Two servers started at once: the one that takes the one count of the
    // semaphore named after the pipe listens. (Wine makes a second first
    // instance of a pipe's name without a word, where Windows refuses it.)
    // Not a mutex: one thread may take that twice. The semaphore lives as
    // long as a handle of it is open, so a server that died frees it.
    SECURITY_ATTRIBUTES sa{sizeof sa, sd_, FALSE};
    const std::wstring lock = L"Local\\" + name_.substr(name_.rfind(L'\\') + 1);
    lock_ = CreateSemaphoreW(&sa, 1, 1, lock.c_str());
    if (!lock_) return set_why(why, "no lock (" + std::to_string(GetLastError()) + ")"), close(), Listen::kFailed;
    if (WaitForSingleObject(lock_, 0) != WAIT_OBJECT_0) {
        CloseHandle(lock_);
        lock_ = nullptr;
        close();
        return set_why(why, "another server runs"), Listen::kBusy;
    }
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event_) return set_why(why, "no event"), close(), Listen::kFailed;
    if (const DWORD err = next_instance(true, why); err != 0) {
        close();
        return busy_error(err) ? Listen::kBusy : Listen::kFailed;
    }
    return Listen::kListening;
}

PipeServer::Accepted PipeServer::accept_own(const std::vector<HANDLE>& wake, DWORD timeout_ms) {
    Accepted a;
    const int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
        if (!waiting_ && next_instance(false, nullptr) != 0) {
            // Out of instances for a moment: the wait below still wakes.
            Sleep(10);
            if (now_ms() >= deadline) return a;
            continue;
        }
        bool connected = false;
        if (!connecting_) {
            connect_ = OVERLAPPED{};
            ResetEvent(event_);
            connect_.hEvent = event_;
            if (ConnectNamedPipe(waiting_, &connect_)) {
                connected = true;
            } else if (GetLastError() == ERROR_PIPE_CONNECTED) {
                connected = true;
            } else if (GetLastError() == ERROR_IO_PENDING) {
                connecting_ = true;
            } else {
                // A client that came and went: this instance is spent.
                CloseHandle(waiting_);
                waiting_ = nullptr;
                continue;
            }
        }
        if (!connected) {
            std::vector<HANDLE> handles{event_};
            handles.insert(handles.end(), wake.begin(), wake.end());
            const int64_t left = deadline - now_ms();
            const DWORD r =
                WaitForMultipleObjects(DWORD(handles.size()), handles.data(), FALSE, left > 0 ? DWORD(left) : 0);
            if (r == WAIT_TIMEOUT) return a;
            if (r > WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + handles.size()) {
                a.woken = true;
                return a;
            }
            if (r != WAIT_OBJECT_0) return a;
            DWORD ignored = 0;
            connecting_ = false;
            if (!GetOverlappedResult(waiting_, &connect_, &ignored, FALSE)) {
                CloseHandle(waiting_);
                waiting_ = nullptr;
                continue;
            }
        }
        const HANDLE h = waiting_;
        waiting_ = nullptr;
        // The next instance at once, so that the name never lapses.
        next_instance(false, nullptr);
        if (pipe_peer_runs_as(h, true, sid_)) {
            a.pipe = h;
            return a;
        }
        DisconnectNamedPipe(h);
        CloseHandle(h);
    }
}

void PipeServer::close() {
    if (waiting_) {
        if (connecting_) {
            CancelIoEx(waiting_, &connect_);
            DWORD ignored = 0;
            GetOverlappedResult(waiting_, &connect_, &ignored, TRUE);
        }
        CloseHandle(waiting_);
        waiting_ = nullptr;
    }
    connecting_ = false;
    if (event_) {
        CloseHandle(event_);
        event_ = nullptr;
    }
    if (lock_) {
        ReleaseSemaphore(lock_, 1, nullptr);
        CloseHandle(lock_);
        lock_ = nullptr;
    }
    if (sd_) {
        LocalFree(sd_);
        sd_ = nullptr;
    }
}

std::optional<Request> PipeServer::read_request(HANDLE pipe, int timeout_ms, std::string* error) {
    if (error) error->clear();
    const int64_t deadline = now_ms() + timeout_ms;
    std::string line;
    char buf[4096];
    for (;;) {
        const size_t eol = line.find('\n');
        if (eol != std::string::npos && eol <= kMaxRequestBytes) {
            line.resize(eol);
            std::optional<Request> r = parse_request(line);
            if (!r && error) *error = "not a request";
            return r;
        }
        if (line.size() > kMaxRequestBytes) {
            if (error) *error = "request too long";
            return std::nullopt;
        }
        DWORD n = 0;
        switch (overlapped_io(pipe, false, buf, sizeof buf, &n, deadline)) {
            case Io::kEnd:
                if (error) *error = "no line break";
                return std::nullopt;
            case Io::kTimeout:
            case Io::kFailed:
                return std::nullopt;
            case Io::kDone:
                break;
        }
        line.append(buf, n);
    }
}

bool PipeServer::answer(HANDLE pipe, std::string_view text) { return send_all(pipe, text, now_ms() + kSendLimitMs); }

}  // namespace tarv_index
