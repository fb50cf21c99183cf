// The application tests' stand-in for tarvvovad-helper.exe on Windows. It
// does what the Linux tests' shell scripts do (test_support_posix.cpp),
// with files in its own folder, by its first argument:
//   search ...   counts itself in "count", writes its arguments (one per
//                line) to "args"; for the query bytes of "slow" writes its
//                id to "slow.pid" and sleeps; else prints "output" and
//                ends as "end" says ("kill": ended from outside; a number:
//                that status).
//   open / open-url / show-in-folder ...
//                logs "start NS", "arg A" per argument, waits while "hold"
//                exists, logs "end NS" (NS: a clock that only moves
//                forward, in nanoseconds), renames its log to *.done,
//                prints "say" and ends as "end" says.
//   fetch URL S  logs its arguments, waits while "hold" or "hold.STAMP"
//                exists (STAMP: the t parameter of URL), prints "version"
//                for a version.txt address and "info" for any other, and
//                renames its log to *.done.
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/windows_test_support.h"
#include "text/utf16_win32.h"

namespace {

std::wstring g_dir;

std::wstring in_dir(const std::string& name) { return g_dir + L"\\" + utf8_to_wide(name); }

bool exists(const std::string& name) { return GetFileAttributesW(in_dir(name).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string read(const std::string& name) { return tarv_test::read_whole_file(in_dir(name)); }

void write(const std::wstring& path, const std::string& text, DWORD how = CREATE_ALWAYS) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, how, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD n = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    CloseHandle(f);
}

void print(const std::string& text) {
    DWORD n = 0;
    if (!text.empty())
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

std::string now_ns() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    const long double ns =
        static_cast<long double>(count.QuadPart) * 1e9L / static_cast<long double>(frequency.QuadPart);
    return std::to_string(static_cast<long long>(ns));
}

// A log of its own, run.PID.NS, as the Linux stand-in's mktemp makes one.
// The process id alone is not enough: Wine gives it out again soon, and a
// later run under the same id replaced an earlier run's log.
std::wstring new_log(std::string first_lines) {
    const std::wstring log = in_dir("run." + std::to_string(GetCurrentProcessId()) + "." + now_ns());
    write(log, first_lines);
    return log;
}

void finish_log(const std::wstring& log) {
    MoveFileExW(log.c_str(), (log + L".done").c_str(), MOVEFILE_REPLACE_EXISTING);
}

int end_as_told() {
    const std::string end = read("end");
    if (end == "kill") TerminateProcess(GetCurrentProcess(), 9);
    return std::atoi(end.c_str());
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(wide_to_utf8(wargv[i]));
    wchar_t self[32768];
    const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
    g_dir.assign(self, n);
    g_dir.erase(g_dir.find_last_of(L"\\/"));
    if (args.size() < 2) return 2;
    const std::string& verb = args[1];

    if (verb == "search") {
        write(in_dir("count"), std::to_string(std::atoi(read("count").c_str()) + 1));
        std::string listed;
        for (size_t i = 1; i < args.size(); ++i) listed += args[i] + "\n";
        write(in_dir("args"), listed);
        if (args.size() > 3 && args[3] == "115,108,111,119") {
            write(in_dir("slow.pid.tmp"), std::to_string(GetCurrentProcessId()));
            MoveFileExW(in_dir("slow.pid.tmp").c_str(), in_dir("slow.pid").c_str(), MOVEFILE_REPLACE_EXISTING);
            Sleep(1000000);
            return 0;
        }
        print(read("output"));
        return end_as_told();
    }
    if (verb == "open" || verb == "open-url" || verb == "show-in-folder") {
        std::string text = "start " + now_ns() + "\n";
        for (size_t i = 1; i < args.size(); ++i) text += "arg " + args[i] + "\n";
        const std::wstring log = new_log(text);
        while (exists("hold")) Sleep(10);
        text += "end " + now_ns() + "\n";
        write(log, text);
        finish_log(log);
        print(read("say"));
        return end_as_told();
    }
    if (verb == "fetch") {
        std::string text;
        for (size_t i = 1; i < args.size(); ++i) text += args[i] + "\n";
        const std::wstring log = new_log(text);
        const std::string url = args.size() > 2 ? args[2] : "";
        const size_t t = url.rfind("t=");
        const std::string stamp = t == std::string::npos ? url : url.substr(t + 2);
        while (exists("hold") || exists("hold." + stamp)) Sleep(10);
        print(read(url.find("version.txt") != std::string::npos ? "version" : "info"));
        finish_log(log);
        return 0;
    }
    return 2;
}
