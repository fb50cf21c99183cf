#include "app/tasks/polled_task.h"

#include <chrono>

#include "runtime/handle.h"

namespace app {

void PolledTask::start(ReleasedAfterLock& replaced, Value* token, Value* now) {
    replaced.swap(token_, token);
    replaced.swap(status_, value_string("running"));
    replaced.swap(started_at_, tarv::Ref::borrow(now).release());
}

void PolledTask::finish(ReleasedAfterLock& replaced) {
    replaced.swap(status_, value_string("done"));
    done_.notify_all();
}

void PolledTask::wait_until_done(std::unique_lock<std::mutex>& hold, int64_t ms) {
    done_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return equals_text(status_, "done"); });
}

PolledTask::Seen PolledTask::look(Value* now, int64_t allowed_ms) const {
    if (equals_text(status_, "done")) return Seen::done;
    if (!equals_text(status_, "running")) return Seen::idle;
    return value_as_i64(now) - value_as_i64(started_at_) > allowed_ms ? Seen::overdue : Seen::running;
}

}  // namespace app
