// A child process for the Windows tests, doing what its arguments say, in
// order:
//   repeat C N    write the byte C N times
//   text T        write T, with \r, \n and \\ read as escapes
//   args          write each remaining argument as [ARG] and a line feed
//                 (UTF-8, as CommandLineToArgvW splits the command line)
//   pidfile PATH  write this process's id to PATH
//   sleep MS      sleep
//   handle H      write the path of the file that handle value H (decimal)
//                 names in this process, or "absent"
//   stdin         write "eof" when standard input ends at once, else
//                 "input"
//   crash         write through a null pointer
//   exit N        end with status N
// Output goes straight to the standard output handle, byte for byte.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "text/utf16_win32.h"

namespace {

void put(const std::string& bytes) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    if (out && out != INVALID_HANDLE_VALUE && !bytes.empty())
        WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::string unescape(const std::string& t) {
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\\' && i + 1 < t.size()) {
            const char c = t[++i];
            out += c == 'r' ? '\r' : c == 'n' ? '\n' : c;
        } else {
            out += t[i];
        }
    }
    return out;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!wargv) return 2;
    auto arg = [&](int i) { return i < argc ? wide_to_utf8(wargv[i]) : std::string(); };
    for (int i = 1; i < argc; ++i) {
        const std::string verb = arg(i);
        if (verb == "repeat") {
            const std::string c = arg(++i);
            const long n = std::atol(arg(++i).c_str());
            put(std::string(static_cast<size_t>(n), c.empty() ? 'x' : c[0]));
        } else if (verb == "text") {
            put(unescape(arg(++i)));
        } else if (verb == "args") {
            while (++i < argc) put("[" + arg(i) + "]\n");
        } else if (verb == "pidfile") {
            const std::wstring path = utf8_to_wide(arg(++i));
            HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (f != INVALID_HANDLE_VALUE) {
                const std::string pid = std::to_string(GetCurrentProcessId());
                DWORD written = 0;
                WriteFile(f, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
                CloseHandle(f);
            }
        } else if (verb == "sleep") {
            Sleep(static_cast<DWORD>(std::atol(arg(++i).c_str())));
        } else if (verb == "handle") {
            // A path, not only "open": the same value may name another
            // handle in this process.
            const auto h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::atoll(arg(++i).c_str())));
            wchar_t path[MAX_PATH];
            const DWORD n = GetFinalPathNameByHandleW(h, path, MAX_PATH, 0);
            put(n > 0 && n < MAX_PATH ? wide_to_utf8(path, n) : "absent");
        } else if (verb == "stdin") {
            char byte;
            DWORD got = 0;
            const BOOL ok = ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr);
            put(ok && got == 0 ? "eof" : "input");
        } else if (verb == "crash") {
            // Ends with the exception code as its status, without the
            // debugger (Windows' error report, Wine's winedbg).
            SetUnhandledExceptionFilter([](EXCEPTION_POINTERS*) -> LONG { return EXCEPTION_EXECUTE_HANDLER; });
            *static_cast<volatile int*>(nullptr) = 1;
        } else if (verb == "exit") {
            return std::atoi(arg(++i).c_str());
        } else {
            return 2;
        }
    }
    return 0;
}
