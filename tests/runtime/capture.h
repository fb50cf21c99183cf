// The process tests of every platform: a capture with cancellation, as the
// search task runs it.
#pragma once

#include "runtime/runtime.h"

namespace tarv_test {

// exec_capture_with, telling only whether the capture was cancelled.
inline Value* capture_cancellable(Value* cmd, ExecCancel* cancel, bool* was_cancelled) {
    ExecOutcome outcome;
    Value* out = exec_capture_with(cmd, cancel, &outcome);
    if (was_cancelled) *was_cancelled = outcome.cancelled;
    return out;
}

}  // namespace tarv_test
