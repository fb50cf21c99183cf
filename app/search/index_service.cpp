/*
 * Finds out the state of the disk index and words it for the page. A live answer comes over the
 * index process's channel, a saved one from the snapshot file, and both arrive as the same
 * LiveStatus. index_status uses only the live answer and falls back on the trouble text kept by
 * the platform's service code.
 */
#include "app/search/index_service.h"

#include <optional>
#include <utility>

#include "app/support.h"
#include "index/channel.h"
#include "index/index.h"
#include "runtime/handle.h"

namespace app {

namespace {

using tarv::Ref;

void set_int(Value* d, const char* key, int64_t n) {
    Ref v(value_int(n));
    dset(d, key, v);
}

void set_text(Value* d, const char* key, const std::string& s) {
    Ref v(value_string_n(s.data(), s.size()));
    dset(d, key, v);
}

}  // namespace

bool index_turned_off() { return tarv_index::index_turned_off(); }

// False covers both no channel path and no answer; *status is written only on success.
bool ask_running_index(tarv_index::LiveStatus* status) {
    const std::string path = tarv_index::channel_path();
    if (path.empty()) return false;
    std::optional<tarv_index::LiveStatus> answer = tarv_index::ask_status(path);
    if (!answer) return false;
    *status = std::move(*answer);
    return true;
}

// The snapshot's state is read through the same status line parser, and anything but ready is
// refused, leaving *status untouched.
bool saved_index_status(tarv_index::LiveStatus* status) {
    const std::string path = tarv_index::snapshot_path();
    if (path.empty()) return false;
    std::optional<tarv_index::LiveStatus> saved =
        tarv_index::parse_status_line(tarv_index::snapshot_status_line(path, tarv_index::system_scope()));
    if (!saved || saved->state != tarv_index::LiveState::kReady) return false;
    *status = std::move(*saved);
    return true;
}

Value* index_status() {
    Ref d(dict_new());
    tarv_index::LiveStatus status;
    std::string trouble = index_service_trouble();
    // When the index is turned off the channel is not asked at all. Otherwise an answer wins over
    // any recorded trouble, since another index process may be the one answering.
    if (index_turned_off() || !ask_running_index(&status)) {
        // Empty trouble means the process was started and is not known to have failed, so the
        // silence itself becomes the reason.
        if (trouble.empty()) trouble = "索引程序没有回答。";
        set_text(d, "state", "unavailable");
        set_text(d, "why", trouble);
        return json_stringify(d);
    }
    switch (status.state) {
        case tarv_index::LiveState::kLoading:
            set_text(d, "state", "loading");
            break;
        case tarv_index::LiveState::kBuilding:
            set_text(d, "state", "building");
            set_int(d, "filesSoFar", int64_t(status.files_so_far));
            break;
        case tarv_index::LiveState::kReady:
            set_text(d, "state", "ready");
            set_int(d, "files", int64_t(status.files));
            set_int(d, "folders", int64_t(status.folders));
            set_int(d, "updated", status.updated_unix);
            break;
        case tarv_index::LiveState::kUnavailable:
            set_text(d, "state", "unavailable");
            // Here the process did answer, so the reason is its own and not the local trouble
            // text.
            set_text(d, "why", status.why);
            break;
    }
    return json_stringify(d);
}

}  // namespace app
