// Process services: start-up, capturing a command's output, command status,
// sleeping, the wall clock and ending the process.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "runtime/internal.h"

extern char** environ;

namespace {

std::atomic<bool> g_runtime_started{false};
int32_t g_argc = 0;
char** g_argv = nullptr;

bool is_string(const Value* v) { return v && v->type == VT_STRING; }

// Integer of a duration or status: int, float (toward zero), bool, string
// (decimal text); false for every other kind.
bool integer_of(Value* v, int64_t* out) {
    if (!v) return false;
    switch (v->type) {
        case VT_INT:
        case VT_FLOAT:
        case VT_BOOL:
        case VT_STRING:
            *out = value_as_i64(v);
            return true;
        default:
            return false;
    }
}

// Growable output buffer: starts at 4096 bytes and doubles.
struct Collected {
    char* data;
    size_t length;
    size_t capacity;

    Collected() : data(static_cast<char*>(rt_malloc(4096))), length(0), capacity(4096) {
        data[0] = '\0';
    }
    Collected(const Collected&) = delete;
    Collected& operator=(const Collected&) = delete;
    ~Collected() { std::free(data); }

    void append(const char* p, size_t n) {
        if (length + n + 1 > capacity) {
            size_t cap = capacity;
            while (length + n + 1 > cap) cap *= 2;
            data = static_cast<char*>(rt_realloc(data, cap));
            capacity = cap;
        }
        std::memcpy(data + length, p, n);
        length += n;
        data[length] = '\0';
    }

    // Line ends as a text-mode pipe delivers them: each carriage return
    // directly followed by a line feed is dropped.
    Value* take_as_text() {
        size_t w = 0;
        for (size_t r = 0; r < length; ++r) {
            if (data[r] == '\r' && r + 1 < length && data[r + 1] == '\n') continue;
            data[w++] = data[r];
        }
        data[w] = '\0';
        char* text = data;
        data = nullptr;
        return value_string_adopt(text);
    }
};

// Orders starting, cancelling and reaping of cancellable captures, so that a
// kill never reaches a process group that has already been reaped (and whose
// id may have been reused).
std::mutex g_exec_lock;

}  // namespace

void runtime_init(int32_t argc, char** argv) {
    bool expected = false;
    if (!g_runtime_started.compare_exchange_strong(expected, true)) return;
    g_argc = argc;
    g_argv = argv;
    runtime_statics_init();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // Texts are UTF-8 bytes already; the terminal needs no code page switch.
}

Value* exec_capture(Value* cmd) {
    if (!is_string(cmd) || !cmd->payload.s) return value_string("");
    // "e": the pipe is close-on-exec, so commands started at the same time
    // by other threads do not inherit it (and hold our end of file back).
    FILE* pipe = popen(cmd->payload.s, "re");
    if (!pipe) return value_string("");
    Collected out;
    char chunk[4096];
    while (std::fgets(chunk, sizeof chunk, pipe)) out.append(chunk, std::strlen(chunk));
    pclose(pipe);
    return out.take_as_text();
}

Value* shell_system(Value* cmd) {
    if (!is_string(cmd) || !cmd->payload.s) return value_int(-1);
    // The status exactly as system() reports it (a wait status: 0 only for a
    // command that exited with 0; -1 when no shell could be started).
    return value_int(std::system(cmd->payload.s));
}

void sleep_ms(Value* duration) {
    int64_t ms = 0;
    if (!integer_of(duration, &ms) || ms <= 0) return;
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

Value* time_now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return value_int(static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

void runtime_exit(Value* status) {
    int64_t code = 0;
    if (!integer_of(status, &code)) code = 0;
    std::exit(static_cast<int>(static_cast<uint32_t>(code)));
}

// ---------------------------------------------------------------------------
// Cancellable capture
// ---------------------------------------------------------------------------

void exec_cancel(ExecCancel* cancel) {
    if (!cancel) return;
    cancel->cancelled.store(true);
    std::lock_guard<std::mutex> lock(g_exec_lock);
    const pid_t group = cancel->pgid.load();
    if (group > 0) kill(-group, SIGKILL);
}

Value* exec_capture_cancellable(Value* cmd, ExecCancel* cancel, bool* was_cancelled) {
    bool cut_short = false;
    auto finish = [&](Value* result) {
        if (was_cancelled) *was_cancelled = cut_short;
        return result;
    };
    if (cancel && cancel->cancelled.load()) {
        cut_short = true;
        return finish(value_string(""));
    }
    if (!is_string(cmd) || !cmd->payload.s) return finish(value_string(""));

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return finish(value_string(""));

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);  // a process group of its own
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    char sh[] = "/bin/sh";
    char dash_c[] = "-c";
    char* argv[] = {sh, dash_c, cmd->payload.s, nullptr};

    pid_t pid = -1;
    {
        std::lock_guard<std::mutex> lock(g_exec_lock);
        if (cancel && cancel->cancelled.load()) {
            cut_short = true;
        } else if (posix_spawn(&pid, sh, &actions, &attr, argv, environ) != 0) {
            pid = -1;
        } else if (cancel) {
            cancel->pgid.store(pid);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);

    Collected out;
    if (pid > 0) {
        char chunk[4096];
        for (;;) {
            if (cancel && cancel->cancelled.load()) {
                // Keep what is already in the pipe, then stop: a process that
                // left the group must not keep us waiting.
                const int flags = fcntl(fds[0], F_GETFL);
                fcntl(fds[0], F_SETFL, flags | O_NONBLOCK);
                ssize_t n;
                while ((n = read(fds[0], chunk, sizeof chunk)) > 0) {
                    out.append(chunk, static_cast<size_t>(n));
                }
                cut_short = true;
                break;
            }
            pollfd p{fds[0], POLLIN, 0};
            const int ready = poll(&p, 1, 100);
            if (ready < 0 && errno != EINTR) break;
            if (ready <= 0) continue;
            const ssize_t n = read(fds[0], chunk, sizeof chunk);
            if (n > 0) {
                out.append(chunk, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;  // end of output
            }
        }
        // Wait for the end without reaping: until it is reaped the child
        // keeps its id, so exec_cancel can still kill the group safely.
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 &&
               errno == EINTR) {
        }
        {
            // From here on exec_cancel leaves the group alone; only then is
            // the child reaped and its id free for reuse.
            std::lock_guard<std::mutex> lock(g_exec_lock);
            if (cancel) {
                cancel->pgid.store(-1);
                if (cancel->cancelled.load() && info.si_code == CLD_KILLED &&
                    info.si_status == SIGKILL) {
                    cut_short = true;  // killed by exec_cancel after closing its output
                }
            }
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    close(fds[0]);
    return finish(out.take_as_text());
}
