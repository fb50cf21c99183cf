// Child processes on Windows: running a command line through the command
// interpreter (cmd.exe, as _popen and system do) and capturing its output
// (exec_capture, exec_capture_with), or only its status (shell_system). One
// start for all of them, so every child gets the same care:
//  - the command line is UTF-8 in our Values and reaches CreateProcessW as
//    UTF-16;
//  - nothing of ours is inherited beyond standard input (NUL), output and
//    error: the handles a child may inherit are listed one by one, and the
//    inheritable copies exist only while the start holds its lock;
//  - no console window opens, although the program itself has none;
//  - a captured command runs in a job object of its own, so it can be
//    cancelled as a whole (its children are in the job too, and may not
//    leave it), and the job kills whatever still runs when its last handle
//    closes: when the capture is cancelled, and when the program ends in
//    any way at all, a crash included;
//  - a command run for its status is not in a job: what it opens (a
//    document, a browser) outlives us.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <string>

#include "runtime/captured_output.h"
#include "runtime/internal.h"
#include "text/utf16_win32.h"

namespace {

bool is_string(const Value* v) { return v && v->type == VT_STRING; }

// The exit status a cancelled capture's processes end with.
constexpr UINT kCancelledExitCode = 0xC000013Au;  // STATUS_CONTROL_C_EXIT

// Orders starting, cancelling and closing of captures, so that a cancel
// never reaches a job whose handle is closed (and maybe reused); and keeps
// the inheritable handles of one start away from every other start.
std::mutex g_exec_lock;

// The command interpreter: %ComSpec%, else cmd.exe in the system folder.
std::wstring interpreter_path() {
    wchar_t buf[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"ComSpec", buf, MAX_PATH);
    if (n > 0 && n < MAX_PATH) return std::wstring(buf, n);
    n = GetSystemDirectoryW(buf, MAX_PATH);
    std::wstring path = (n > 0 && n < MAX_PATH) ? std::wstring(buf, n) : L"C:\\Windows\\System32";
    return path + L"\\cmd.exe";
}

// cmd.exe /d /s /c "COMMAND": /s takes the outer quotes off and runs the
// rest exactly as written; /d skips the AutoRun commands of the registry,
// which must not write into our captures.
std::wstring interpreter_command_line(const char* command) {
    std::wstring line = L"\"" + interpreter_path() + L"\" /d /s /c \"";
    line += utf8_to_wide(command);
    line += L"\"";
    return line;
}

// An inheritable copy of one of our standard handles, or null when we have
// none (a program without a console).
HANDLE inheritable_copy(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

HANDLE open_null_input() {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

void close_if(HANDLE h) {
    if (h) CloseHandle(h);
}

// Starts the interpreter for command with standard input from NUL,
// standard output to `output` (null: our own) and our standard error. A
// capture starts suspended, so that it is in its job before it runs. The
// caller holds g_exec_lock. False when nothing was started.
bool start_interpreter(const char* command, HANDLE output, bool suspended, PROCESS_INFORMATION* pi) {
    HANDLE std_in = open_null_input();
    HANDLE std_out = output ? inheritable_copy(output) : inheritable_copy(GetStdHandle(STD_OUTPUT_HANDLE));
    HANDLE std_err = inheritable_copy(GetStdHandle(STD_ERROR_HANDLE));
    HANDLE inherit[3];
    DWORD inherit_count = 0;
    for (HANDLE h : {std_in, std_out, std_err})
        if (h) inherit[inherit_count++] = h;

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = std_in;
    si.StartupInfo.hStdOutput = std_out;
    si.StartupInfo.hStdError = std_err;
    SIZE_T attr_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    auto* attrs = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(rt_malloc(attr_size));
    bool have_list = InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size) != 0;
    if (have_list && inherit_count > 0) {
        have_list = UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                              inherit_count * sizeof(HANDLE), nullptr, nullptr) != 0;
    }
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
    if (suspended) flags |= CREATE_SUSPENDED;
    if (have_list && inherit_count > 0) {
        si.lpAttributeList = attrs;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    std::wstring line = interpreter_command_line(command);
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit_count > 0, flags, nullptr,
                                        nullptr, reinterpret_cast<STARTUPINFOW*>(&si), pi);
    if (have_list) DeleteProcThreadAttributeList(attrs);
    std::free(attrs);
    close_if(std_in);
    close_if(std_out);
    close_if(std_err);
    return started != 0;
}

// What ExecCancel::child holds: the capture's job, or (when no job could be
// had) its interpreter's process handle with the low bit set; kernel
// handles are multiples of 4.
constexpr intptr_t kProcessTag = 1;
intptr_t cancellable_job(HANDLE job) { return reinterpret_cast<intptr_t>(job); }
intptr_t cancellable_process(HANDLE process) { return reinterpret_cast<intptr_t>(process) | kProcessTag; }

// A job that kills its processes when its last handle closes.
HANDLE create_capture_job() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

}  // namespace

// Captures end with their jobs; nothing to arrange at start-up.
void process_services_init() {}

Value* exec_capture(Value* cmd) { return exec_capture_with(cmd, nullptr, nullptr); }

Value* shell_system(Value* cmd) {
    if (!is_string(cmd) || !cmd->payload.s) return value_int(-1);
    PROCESS_INFORMATION pi{};
    bool started;
    {
        std::lock_guard<std::mutex> lock(g_exec_lock);
        started = start_interpreter(cmd->payload.s, nullptr, false, &pi);
    }
    if (!started) return value_int(-1);
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    const bool known = GetExitCodeProcess(pi.hProcess, &code) != 0;
    CloseHandle(pi.hProcess);
    // The interpreter's exit status, as system() gives it.
    return value_int(known ? static_cast<int32_t>(code) : -1);
}

void exec_cancel(ExecCancel* cancel) {
    if (!cancel) return;
    cancel->cancelled.store(true);
    std::lock_guard<std::mutex> lock(g_exec_lock);
    const intptr_t child = cancel->child.load();
    if (child <= 0) return;
    if (child & kProcessTag) {
        TerminateProcess(reinterpret_cast<HANDLE>(child & ~kProcessTag), kCancelledExitCode);
    } else {
        TerminateJobObject(reinterpret_cast<HANDLE>(child), kCancelledExitCode);
    }
}

Value* exec_capture_with(Value* cmd, ExecCancel* cancel, ExecOutcome* outcome) {
    if (!capture_may_start(cmd, cancel, outcome)) return value_string("");
    auto cut_short = [&] {
        if (outcome) outcome->cancelled = true;
    };

    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return value_string("");

    PROCESS_INFORMATION pi{};
    bool started = false;
    HANDLE job = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_exec_lock);
        if (cancel && cancel->cancelled.load()) {
            cut_short();
        } else if ((started = start_interpreter(cmd->payload.s, write_end, true, &pi))) {
            // A job that cannot be had (an old system that refuses nested
            // jobs) leaves the interpreter alone to be ended on cancel.
            job = create_capture_job();
            if (job && !AssignProcessToJobObject(job, pi.hProcess)) {
                CloseHandle(job);
                job = nullptr;
            }
            ResumeThread(pi.hThread);
            if (cancel) cancel->child.store(job ? cancellable_job(job) : cancellable_process(pi.hProcess));
        }
    }
    // Only the child holds the write end now: its end of output is ours.
    CloseHandle(write_end);

    CapturedOutput out;
    if (started) {
        CloseHandle(pi.hThread);
        if (outcome) outcome->started = true;
        char chunk[4096];
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(read_end, chunk, sizeof chunk, &n, nullptr)) break;  // broken pipe: all writers ended
            if (n > 0) out.append(chunk, n);
        }
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        const bool known = GetExitCodeProcess(pi.hProcess, &code) != 0;
        {
            // From here on nobody ends the job or the process through the
            // cancel; only then are their handles closed.
            std::lock_guard<std::mutex> lock(g_exec_lock);
            if (cancel) cancel->child.store(-1);
        }
        if (cancel && cancel->cancelled.load() && known && code == kCancelledExitCode) cut_short();
        if (outcome && known) outcome->exit_code = static_cast<int>(code);
        // Closing the job ends whatever the command left running.
        close_if(job);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(read_end);
    return out.take_as_text();
}
