// The index process on Linux: spawned from the program's main thread, whose
// end (the program's) is what tells the process to save and end
// (PR_SET_PDEATHSIG in the helper); a thread of ours only reaps it.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

extern char** environ;

namespace app {

namespace {

std::mutex g_service_mu;
bool g_started = false;
std::string g_trouble = "索引程序没有启动。";

void set_trouble(std::string why) {
    std::lock_guard<std::mutex> hold(g_service_mu);
    g_trouble = std::move(why);
}

}  // namespace

void start_index_service() {
    if (index_turned_off()) {
        set_trouble("已由 TARVVOVAD_INDEX=off 关闭。");
        return;
    }
    // Without a private runtime folder nobody could ask the index.
    if (tarv_index::channel_path().empty()) {
        set_trouble("没有可用的私有运行目录（XDG_RUNTIME_DIR），索引无法回答。");
        return;
    }
    {
        std::lock_guard<std::mutex> hold(g_service_mu);
        if (g_started) return;
        g_started = true;
    }
    tarv::Ref path(helper_program_path());
    const std::string helper = text_of(path);
    char sub[] = "index-serve";
    char* argv[] = {const_cast<char*>(helper.c_str()), sub, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv, environ) != 0) {
        set_trouble("无法启动索引程序 tarvvovad-helper。");
        return;
    }
    set_trouble("");
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Status 0: it found another index process answering, which stays.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
        set_trouble(WIFSIGNALED(status) ? "索引程序意外结束（信号 " + std::to_string(WTERMSIG(status)) + "）。"
                                        : "索引程序意外结束（状态 " + std::to_string(WEXITSTATUS(status)) + "）。");
    }).detach();
}

std::string index_service_trouble() {
    std::lock_guard<std::mutex> hold(g_service_mu);
    return g_trouble;
}

}  // namespace app
