// The index process on Windows: started from the program with no window and
// no console of its own; it waits on this program's process and ends,
// saving the index, when this program does. When this program ends by
// returning or exit(), it tells the index process first (the event named
// after this program's id, tarvvovad-index-end-PID) and waits for its save,
// so that whoever waits for this program's end (--quit, the setup) finds
// the helper's file free. A thread of ours waits for its end, to tell why
// it is not there.
#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/command_line/command_line.h"
#include "app/search/index_service.h"
#include "app/support.h"
#include "index/channel.h"
#include "index/index.h"
#include "runtime/handle.h"
#include "text/utf16_win32.h"

namespace app {

namespace {

std::mutex g_service_mu;
bool g_started = false;
std::string g_trouble = "索引程序没有启动。";
HANDLE g_end = nullptr;    // set when this program ends
HANDLE g_child = nullptr;  // the index process, once started
// How long the program's end waits for the index to be saved.
constexpr DWORD kSaveWaitMs = 10000;

void set_trouble(std::string why) {
    std::lock_guard<std::mutex> hold(g_service_mu);
    g_trouble = std::move(why);
}

void end_index_service() {
    HANDLE child;
    {
        std::lock_guard<std::mutex> hold(g_service_mu);
        child = g_child;
    }
    if (!g_end || !child) return;
    SetEvent(g_end);
    WaitForSingleObject(child, kSaveWaitMs);
}

}  // namespace

void start_index_service() {
    if (index_turned_off()) {
        set_trouble("已由 TARVVOVAD_INDEX=off 关闭。");
        return;
    }
    {
        std::lock_guard<std::mutex> hold(g_service_mu);
        if (g_started) return;
        g_started = true;
    }
    tarv::Ref path(helper_program_path());
    const std::wstring helper = utf8_to_wide(text_of(path));
    std::wstring line = L"\"" + helper + L"\" index-serve";
    g_end = CreateEventW(nullptr, TRUE, FALSE,
                         (L"Local\\tarvvovad-index-end-" + std::to_wstring(GetCurrentProcessId())).c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Its own threads run in background mode; the process itself below
    // normal, so that answering a search never competes with the window.
    if (!CreateProcessW(helper.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | BELOW_NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si, &pi)) {
        set_trouble("无法启动索引程序 tarvvovad-helper。");
        return;
    }
    CloseHandle(pi.hThread);
    set_trouble("");
    const HANDLE process = pi.hProcess;
    {
        std::lock_guard<std::mutex> hold(g_service_mu);
        g_child = process;
    }
    atexit(end_index_service);
    std::thread([process] {
        WaitForSingleObject(process, INFINITE);
        DWORD status = 1;
        GetExitCodeProcess(process, &status);
        // The handle stays open for end_index_service: it finds it ended.
        // Status 0: it found another index process answering, which stays.
        if (status == 0) return;
        set_trouble("索引程序意外结束（状态 " + std::to_string(status) + "）。");
    }).detach();
}

std::string index_service_trouble() {
    std::lock_guard<std::mutex> hold(g_service_mu);
    return g_trouble;
}

}  // namespace app
