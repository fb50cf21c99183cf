#include "app/modes/quit.h"

#include <cstdio>

#include "app/modes/help.h"

namespace app {

int quit_report(QuitOutcome outcome) {
    if (outcome == QuitOutcome::none) {
        std::fputs(cli_words("没有正在运行的 tarvvovad。\n", "No tarvvovad is running.\n"), stderr);
        return 0;
    }
    if (outcome == QuitOutcome::ended) {
        std::fputs(cli_words("已关闭正在运行的 tarvvovad。\n", "The running tarvvovad has ended.\n"), stderr);
        return 0;
    }
    std::fprintf(stderr,
                 cli_words("正在运行的 tarvvovad 没有在 %d 秒内退出。\n",
                           "The running tarvvovad did not end within %d seconds.\n"),
                 kQuitWaitMs / 1000);
    return 1;
}

}  // namespace app
