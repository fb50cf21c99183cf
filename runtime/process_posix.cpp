// Child processes: running a command line through /bin/sh and capturing its
// output (exec_capture, exec_capture_with), or only its status
// (shell_system). A line `exec PROGRAM WORD...` of plain and quoted words
// alone (the helpers' command lines) starts the program directly, as the
// shell would have done, without the shell (plain_command_posix.h). One
// spawn for all of them, so every child gets the same care:
//  - nothing of ours is inherited beyond standard input (/dev/null), output
//    and error: the GUI libraries open many descriptors without close-on-exec
//    (X, D-Bus, the web view's sockets), and a child holding them keeps them
//    alive after we are gone;
//  - a captured command runs in a process group of its own, so it can be
//    cancelled as a whole, and every such group still running is killed when
//    the program ends (normal exit, or SIGINT / SIGTERM / SIGHUP); a program
//    that crashes cannot do that, which is why our helpers also ask the
//    kernel to end them when their parent dies;
//  - every child is reaped: no zombies.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/captured_output.h"
#include "runtime/internal.h"
#include "runtime/plain_command_posix.h"

extern char** environ;

namespace {

bool is_string(const Value* v) { return v && v->type == VT_STRING; }

// Orders starting, cancelling and reaping of captures, so that a kill never
// reaches a process group that has already been reaped (and whose id may
// have been reused).
std::mutex g_exec_lock;

// Process groups of captures still running, for the kill at the end. Read
// by signal handlers, so plain atomics and no lock. A capture that finds no
// free slot still runs; only its kill at the end is left to the child's own
// parent-death signal.
constexpr int kLiveGroupSlots = 64;
std::atomic<pid_t> g_live_groups[kLiveGroupSlots];

int live_group_add(pid_t group) {
    for (int i = 0; i < kLiveGroupSlots; ++i) {
        pid_t expected = 0;
        if (g_live_groups[i].compare_exchange_strong(expected, group)) return i;
    }
    return -1;
}

void live_group_remove(int slot) {
    if (slot >= 0) g_live_groups[slot].store(0);
}

// Captures between their start and the registration of their group.
std::atomic<int> g_spawning{0};

// Async-signal-safe.
void kill_live_groups() {
    // A capture that started a moment ago may not be registered yet; give
    // it a moment (its thread blocks the end signals meanwhile, so this never
    // waits for the thread it runs on).
    for (int i = 0; i < 1000 && g_spawning.load() > 0; ++i) {
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    for (auto& slot : g_live_groups) {
        const pid_t group = slot.load();
        if (group > 0) kill(-group, SIGKILL);
    }
}

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

void on_end_signal(int sig) {
    const int saved = errno;
    kill_live_groups();
    // Then end the way the signal would have ended us.
    signal(sig, SIG_DFL);
    errno = saved;
    raise(sig);
}

// Everything a spawn needs that can fail before the child exists.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup(int stdout_fd, bool own_group) {
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
        // Only 0, 1 and 2 reach the child.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        posix_spawnattr_init(&attr);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        // Handlers of ours mean nothing in the child; ignored signals stay
        // ignored only for SIGPIPE's sake, which the shell resets anyway.
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : kEndSignals) sigaddset(&defaults, sig);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        if (own_group) {
            posix_spawnattr_setpgroup(&attr, 0);
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        posix_spawnattr_setflags(&attr, flags);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    pid_t start(const char* command) {
        pid_t pid = -1;
        std::vector<std::string> words;
        if (tarv::plain_exec_words(command, &words)) {
            std::vector<char*> argv;
            argv.reserve(words.size() + 1);
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            if (posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ) == 0) return pid;
            // Not started (no such program, not allowed, a script without
            // "#!"): the shell runs the line, so that what follows, its
            // message and its status 126 or 127 included, is the shell's.
        }
        char sh[] = "/bin/sh";
        char dash_c[] = "-c";
        char* argv[] = {sh, dash_c, const_cast<char*>(command), nullptr};
        if (posix_spawn(&pid, sh, &actions, &attr, argv, environ) != 0) return -1;
        return pid;
    }
};

void wait_for(pid_t pid, int* status) {
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

void describe_end(int status, ExecOutcome* outcome) {
    if (!outcome) return;
    if (WIFEXITED(status)) {
        outcome->exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome->signal = WTERMSIG(status);
    }
}

}  // namespace

void process_services_init() {
    std::atexit(kill_live_groups);
    for (int sig : kEndSignals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0) continue;
        // A signal somebody chose to ignore (nohup) or to handle stays theirs.
        if (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;
        struct sigaction act {};
        act.sa_handler = on_end_signal;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_RESTART;
        sigaction(sig, &act, nullptr);
    }
}

Value* exec_capture(Value* cmd) { return exec_capture_with(cmd, nullptr, nullptr); }

Value* shell_system(Value* cmd) {
    if (!is_string(cmd) || !cmd->payload.s) return value_int(-1);
    // The status exactly as system() reports it: a wait status, 0 only for a
    // command that exited with 0; -1 when no shell could be started.
    SpawnSetup setup(-1, false);
    const pid_t pid = setup.start(cmd->payload.s);
    if (pid < 0) return value_int(-1);
    int status = 0;
    wait_for(pid, &status);
    return value_int(status);
}

void exec_cancel(ExecCancel* cancel) {
    if (!cancel) return;
    cancel->cancelled.store(true);
    std::lock_guard<std::mutex> lock(g_exec_lock);
    const pid_t group = static_cast<pid_t>(cancel->child.load());
    if (group > 0) kill(-group, SIGKILL);
}

Value* exec_capture_with(Value* cmd, ExecCancel* cancel, ExecOutcome* outcome) {
    if (!capture_may_start(cmd, cancel, outcome)) return value_string("");
    auto cut_short = [&] {
        if (outcome) outcome->cancelled = true;
    };

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return value_string("");

    pid_t pid = -1;
    int slot = -1;
    {
        SpawnSetup setup(fds[1], true);
        // From the start of the child until its group is registered, the
        // end of the program waits for us (see kill_live_groups).
        sigset_t end_signals;
        sigset_t previous;
        sigemptyset(&end_signals);
        for (int sig : kEndSignals) sigaddset(&end_signals, sig);
        pthread_sigmask(SIG_BLOCK, &end_signals, &previous);
        g_spawning.fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(g_exec_lock);
            if (cancel && cancel->cancelled.load()) {
                cut_short();
            } else if ((pid = setup.start(cmd->payload.s)) > 0) {
                slot = live_group_add(pid);
                if (cancel) cancel->child.store(pid);
            }
        }
        g_spawning.fetch_sub(1);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    close(fds[1]);

    CapturedOutput out;
    if (pid > 0) {
        if (outcome) outcome->started = true;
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
                cut_short();
                break;
            }
            // The time-out only bounds how late a cancel is noticed when the
            // group's kill did not close the pipe.
            pollfd p{fds[0], POLLIN, 0};
            const int ready = poll(&p, 1, cancel ? 100 : -1);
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
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        {
            // From here on nobody kills the group; only then is the child
            // reaped and its id free for reuse.
            std::lock_guard<std::mutex> lock(g_exec_lock);
            live_group_remove(slot);
            if (cancel) {
                cancel->child.store(-1);
                if (cancel->cancelled.load() && info.si_code == CLD_KILLED && info.si_status == SIGKILL) {
                    cut_short();  // killed by exec_cancel after closing its output
                }
            }
        }
        int status = 0;
        wait_for(pid, &status);
        describe_end(status, outcome);
    }
    close(fds[0]);
    return out.take_as_text();
}
