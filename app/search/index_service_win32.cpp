// The index process on Windows: not yet there; the about box says so and
// every system search walks.
#include <cstdlib>
#include <cstring>

#include "app/search/index_service.h"

namespace app {

bool index_turned_off() {
    const char* v = std::getenv("TARVVOVAD_INDEX");
    return v && std::strcmp(v, "off") == 0;
}

void start_index_service() {}

std::string index_service_trouble() {
    return index_turned_off() ? "已由 TARVVOVAD_INDEX=off 关闭。"
                              : "Windows 版暂时没有索引，整个系统的搜索逐个文件夹查找。";
}

bool ask_running_index(tarv_index::LiveStatus*) { return false; }

bool saved_index_status(tarv_index::LiveStatus*) { return false; }

}  // namespace app
