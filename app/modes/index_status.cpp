#include "app/modes/index_status.h"

#include <cstdio>

#include "app/search/index_service.h"

namespace app {

std::string index_status_line(const tarv_index::LiveStatus& status) {
    switch (status.state) {
        case tarv_index::LiveState::kReady:
            return "ready " + std::to_string(status.files) + " " + std::to_string(status.folders) + " " +
                   std::to_string(status.updated_unix);
        case tarv_index::LiveState::kBuilding:
            return "building " + std::to_string(status.files_so_far);
        case tarv_index::LiveState::kLoading:
            return "loading";
        case tarv_index::LiveState::kUnavailable:
            break;
    }
    return "none";
}

int index_status_command() {
    tarv_index::LiveStatus status;
    status.state = tarv_index::LiveState::kUnavailable;
    if (!index_turned_off() && !ask_running_index(&status)) saved_index_status(&status);
    const std::string line = index_status_line(status) + "\n";
    std::fputs(line.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace app
