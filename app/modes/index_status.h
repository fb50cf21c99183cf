// tarvvovad --index-status: one line on the index of the local disks, from
// the running program's index process, else from the saved index, and exit
// status 0:
//   ready FILES FOLDERS UNIX_TIME_OF_THE_LAST_UPDATE
//   building FILES_SO_FAR
//   loading
//   none
#pragma once

#include <string>

#include "index/live.h"

namespace app {

int index_status_command();

// The line for a state; an index that is unavailable is "none".
std::string index_status_line(const tarv_index::LiveStatus& status);

}  // namespace app
