#include "app/modes/autostart.h"

#include <cstdio>
#include <cstring>

#include "app/modes/help.h"

namespace app {

int autostart_main(const char* setting) {
    const std::string place = autostart_place();
    std::string error;
    if (setting && std::strcmp(setting, "on") == 0) {
        if (!autostart_write(&error)) {
            std::fprintf(stderr,
                         cli_words("无法写入登录时自动启动项 %s：%s\n", "Cannot write the login entry %s: %s\n"),
                         place.c_str(), error.c_str());
            return 1;
        }
        std::fprintf(stderr, cli_words("已开启登录时自动启动（%s）。\n", "Starting at login is on (%s).\n"),
                     place.c_str());
        return 0;
    }
    if (setting && std::strcmp(setting, "off") == 0) {
        if (!autostart_remove(&error)) {
            std::fprintf(stderr,
                         cli_words("无法删除登录时自动启动项 %s：%s\n", "Cannot remove the login entry %s: %s\n"),
                         place.c_str(), error.c_str());
            return 1;
        }
        std::fputs(cli_words("已关闭登录时自动启动。\n", "Starting at login is off.\n"), stderr);
        return 0;
    }
    std::fputs(cli_words("用法：tarvvovad --autostart on|off\n", "usage: tarvvovad --autostart on|off\n"), stderr);
    return 2;
}

int autostart_command(int argc, char** argv) { return autostart_main(argc == 3 ? argv[2] : nullptr); }

}  // namespace app
