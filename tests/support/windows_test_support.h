// Helpers of the Windows tests: a temporary folder tree with any names, a
// reparse point in it, and running a program with its arguments and
// environment, collecting its exit status and both outputs. Paths are UTF-8.
#pragma once

#include <windows.h>

#include <winioctl.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "text/utf16_win32.h"

namespace tarv_test {

inline std::wstring wide(const std::string& s) { return utf8_to_wide(s); }

// The whole of a file, read while others may write or delete it; empty
// when it cannot be opened.
inline std::string read_whole_file(const std::wstring& path) {
    std::string out;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return out;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    CloseHandle(f);
    return out;
}

// Removes a folder and everything in it; links are removed, never entered.
inline void remove_tree(const std::wstring& dir) {
    WIN32_FIND_DATAW e;
    HANDLE h = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &e, FindExSearchNameMatch, nullptr, 0);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = e.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring full = dir + L"\\" + name;
            const bool folder = e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
            if (folder && !(e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                remove_tree(full);
            } else if (folder) {
                RemoveDirectoryW(full.c_str());
            } else {
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(h, &e));
        FindClose(h);
    }
    RemoveDirectoryW(dir.c_str());
}

// A fresh folder under the temporary folder, removed with everything in it
// at the end. Relative names use '/' or '\'.
class TempTree {
public:
    explicit TempTree(const std::string& hint = "tree") {
        wchar_t tmp[MAX_PATH];
        const DWORD n = GetTempPathW(MAX_PATH, tmp);
        static LONG serial = 0;
        for (int i = 0; i < 1000; ++i) {
            const std::wstring candidate = std::wstring(tmp, n) + L"tarv-" + wide(hint) + L"-" +
                                           std::to_wstring(GetCurrentProcessId()) + L"-" +
                                           std::to_wstring(InterlockedIncrement(&serial));
            if (CreateDirectoryW(candidate.c_str(), nullptr)) {
                root_ = wide_to_utf8(candidate);
                return;
            }
        }
        throw std::runtime_error("no temporary folder");
    }
    ~TempTree() { remove_tree(wide(root_)); }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& rel) const {
        std::string p = rel.empty() ? root_ : root_ + "\\" + rel;
        for (char& c : p)
            if (c == '/') c = '\\';
        return p;
    }
    // Creates the folder and every missing folder above it.
    std::string dir(const std::string& rel) const {
        const std::string full = path(rel);
        for (size_t i = root_.size() + 1; i <= full.size(); ++i) {
            if (i == full.size() || full[i] == '\\') {
                const std::wstring part = wide(full.substr(0, i));
                if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                    throw std::runtime_error("mkdir " + full.substr(0, i));
            }
        }
        return full;
    }
    // Creates a file (its folder too); returns the full path.
    std::string file(const std::string& rel, const std::string& content = "") const {
        const std::string full = path(rel);
        const size_t slash = full.rfind('\\');
        if (slash > root_.size()) dir(full.substr(root_.size() + 1, slash - root_.size() - 1));
        HANDLE f = CreateFileW(wide(full).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) throw std::runtime_error("create " + full);
        DWORD written = 0;
        if (!content.empty()) WriteFile(f, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        CloseHandle(f);
        return full;
    }

private:
    std::string root_;
};

// Makes the folder link a junction to target (both full paths; link must
// not exist). Windows lets any user make one. False where the file system
// keeps no reparse points (Wine).
inline bool make_junction(const std::string& target, const std::string& link) {
    const std::wstring link_w = wide(link);
    if (!CreateDirectoryW(link_w.c_str(), nullptr)) return false;
    HANDLE h = CreateFileW(link_w.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        RemoveDirectoryW(link_w.c_str());
        return false;
    }
    const std::wstring substitute = L"\\??\\" + wide(target);
    const std::wstring print = wide(target);
    std::vector<char> buf(16 + (substitute.size() + print.size() + 2) * sizeof(wchar_t));
    auto put16 = [&](size_t at, size_t v) {
        buf[at] = char(v & 0xFF);
        buf[at + 1] = char((v >> 8) & 0xFF);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buf.data(), &tag, 4);
    put16(4, buf.size() - 8);                              // data length
    put16(8, 0);                                           // substitute name offset
    put16(10, substitute.size() * sizeof(wchar_t));        // its length
    put16(12, (substitute.size() + 1) * sizeof(wchar_t));  // print name offset
    put16(14, print.size() * sizeof(wchar_t));             // its length
    std::memcpy(buf.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(buf.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
                (print.size() + 1) * sizeof(wchar_t));
    DWORD returned = 0;
    const bool ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buf.data(), static_cast<DWORD>(buf.size()), nullptr, 0,
                                    &returned, nullptr) != FALSE;
    CloseHandle(h);
    if (!ok) RemoveDirectoryW(link_w.c_str());
    return ok;
}

// Under Wine a Unix path (as the build's test fixtures give them) seen from
// Windows; the path itself elsewhere.
inline std::string windows_path_of(const std::string& unix_path) {
    using Convert = WCHAR* (*)(LPCSTR);
    auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (!convert) return unix_path;
    WCHAR* w = convert(unix_path.c_str());
    if (!w) return unix_path;
    std::string out = wide_to_utf8(w);
    HeapFree(GetProcessHeap(), 0, w);
    return out;
}

struct ProgramResult {
    int exit_code = -1;
    std::string out, err;
};

// One argument as CreateProcessW's command line and CommandLineToArgvW
// read it: quoted, backslashes before a quote doubled, quotes escaped.
inline std::wstring quote_argument(const std::wstring& arg) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// Our environment plus the given variables (an empty value removes one), as
// CreateProcessW takes it with CREATE_UNICODE_ENVIRONMENT.
inline std::wstring environment_block(const std::map<std::string, std::string>& env) {
    std::map<std::wstring, std::wstring> vars;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            const std::wstring entry = p;
            const size_t eq = entry.find(L'=', 1);
            if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [k, v] : env) {
        if (v.empty())
            vars.erase(wide(k));
        else
            vars[wide(k)] = wide(v);
    }
    std::wstring env_block;
    for (const auto& [k, v] : vars) env_block += k + L"=" + v + L'\0';
    env_block += L'\0';
    return env_block;
}

// Runs program with args directly (no command interpreter), with our
// environment plus the given variables (an empty value removes one), input
// from NUL; waits for it and collects both outputs.
// input_file: what the program reads on its standard input (empty: NUL).
inline ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env = {},
                                 const std::string& input_file = "") {
    ProgramResult r;
    std::wstring line = quote_argument(wide(program));
    for (const std::string& a : args) line += L" " + quote_argument(wide(a));

    std::wstring env_block = environment_block(env);

    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out_read, out_write, err_read, err_write;
    CreatePipe(&out_read, &out_write, &sa, 0);
    CreatePipe(&err_read, &err_write, &sa, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_in = CreateFileW(input_file.empty() ? L"NUL" : wide(input_file).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = null_in;
    si.hStdOutput = out_write;
    si.hStdError = err_write;
    PROCESS_INFORMATION pi{};
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                       env_block.data(), nullptr, &si, &pi);
    const DWORD start_error = started ? 0 : GetLastError();
    CloseHandle(out_write);
    CloseHandle(err_write);
    CloseHandle(null_in);
    if (started) {
        auto drain = [](HANDLE h, std::string* sink) {
            char buf[65536];
            DWORD n = 0;
            while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) sink->append(buf, n);
        };
        // Standard error on a thread of its own, so that neither pipe fills
        // up while the other is read.
        struct ErrDrain {
            HANDLE h;
            std::string* sink;
        } err_job{err_read, &r.err};
        HANDLE t = CreateThread(
            nullptr, 0,
            [](void* p) -> DWORD {
                auto* j = static_cast<ErrDrain*>(p);
                char buf[65536];
                DWORD n = 0;
                while (ReadFile(j->h, buf, sizeof buf, &n, nullptr) && n > 0) j->sink->append(buf, n);
                return 0;
            },
            &err_job, 0, nullptr);
        drain(out_read, &r.out);
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        r.exit_code = static_cast<int>(code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    } else {
        r.err = "the test could not start " + program + ": error " + std::to_string(start_error);
    }
    CloseHandle(out_read);
    CloseHandle(err_read);
    return r;
}

}  // namespace tarv_test
