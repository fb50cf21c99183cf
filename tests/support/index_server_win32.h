// The index process in the Windows tests: tarvvovad-helper.exe index-serve
// started under a cmd.exe of its own, which stands for the program that
// starts it; ending that cmd.exe is the program ending, and so is setting
// the event the program makes for its index process.
#pragma once

#include <windows.h>

#include <tlhelp32.h>

#include <map>
#include <string>

#include "tests/support/beside_win32.h"
#include "tests/support/windows_test_support.h"

namespace tarv_test {

class IndexServer {
public:
    IndexServer() = default;
    ~IndexServer() {
        end_parent();
        if (helper_) {
            WaitForSingleObject(helper_, 20000);
            CloseHandle(helper_);
        }
        if (end_) CloseHandle(end_);
    }
    IndexServer(const IndexServer&) = delete;
    IndexServer& operator=(const IndexServer&) = delete;

    // Starts cmd.exe /c tarvvovad-helper.exe index-serve with our
    // environment and env (as run_program takes it).
    bool start(const std::map<std::string, std::string>& env) {
        wchar_t system[MAX_PATH];
        GetSystemDirectoryW(system, MAX_PATH);
        const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
        std::wstring line = quote_argument(cmd) + L" /c " +
                            quote_argument(wide(program_beside_me("tarvvovad-helper.exe"))) + L" index-serve";
        std::wstring block = environment_block(env);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        if (!CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, FALSE,
                            CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED, block.data(), nullptr,
                            &si, &parent_))
            return false;
        // The event through which the program tells the index process it
        // ends, named after the program's id, made before it runs.
        end_ = CreateEventW(nullptr, TRUE, FALSE,
                            (L"Local\\tarvvovad-index-end-" + std::to_wstring(parent_.dwProcessId)).c_str());
        ResumeThread(parent_.hThread);
        return end_ != nullptr;
    }

    // Tells the index process its program ends, as the program does when it
    // returns from main or calls exit().
    bool tell_end() { return SetEvent(end_) != FALSE; }

    // The index process, once it runs (null before).
    HANDLE helper() {
        if (!helper_ && parent_.hProcess) helper_ = child_of(parent_.dwProcessId);
        return helper_;
    }

    // Ends the parent, as the program ending.
    bool end_parent() {
        if (!parent_.hProcess) return false;
        const bool ok = TerminateProcess(parent_.hProcess, 1) != FALSE;
        CloseHandle(parent_.hProcess);
        CloseHandle(parent_.hThread);
        parent_ = PROCESS_INFORMATION{};
        return ok;
    }

private:
    static HANDLE child_of(DWORD parent) {
        HANDLE found = nullptr;
        const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snap == INVALID_HANDLE_VALUE) return nullptr;
        PROCESSENTRY32W e;
        e.dwSize = sizeof e;
        for (BOOL more = Process32FirstW(snap, &e); more && !found; more = Process32NextW(snap, &e))
            if (e.th32ParentProcessID == parent && wcsstr(e.szExeFile, L"tarvvovad-helper"))
                found = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID);
        CloseHandle(snap);
        return found;
    }

    PROCESS_INFORMATION parent_{};
    HANDLE helper_ = nullptr;
    HANDLE end_ = nullptr;
};

}  // namespace tarv_test
