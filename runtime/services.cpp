// Built-in services: start-up, sleeping, the wall clock and ending the
// process. What each needs of the operating system lives in services_posix.cpp
// and services_win32.cpp, child processes in process_posix.cpp and
// process_win32.cpp.
#include <atomic>
#include <cstdlib>
#include <ctime>

#include "runtime/internal.h"

namespace {

std::atomic<bool> g_runtime_started{false};
int32_t g_argc = 0;
char** g_argv = nullptr;

// Integer of a duration or status: int, float (toward zero), bool, string
// (decimal text); false for every other kind.
bool integer_of(Value* v, int64_t* out) {
    if (!v) return false;
    switch (v->type) {
        case VT_INT:
        case VT_FLOAT:
        case VT_BOOL:
        case VT_STRING:
            *out = value_as_i64(v);
            return true;
        default:
            return false;
    }
}

}  // namespace

void runtime_init(int32_t argc, char** argv) {
    bool expected = false;
    if (!g_runtime_started.compare_exchange_strong(expected, true)) return;
    g_argc = argc;
    g_argv = argv;
    runtime_statics_init();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    process_services_init();
}

void sleep_ms(Value* duration) {
    int64_t ms = 0;
    if (!integer_of(duration, &ms) || ms <= 0) return;
    sleep_thread_ms(ms);
}

Value* time_now_ms() { return value_int(wall_clock_ms()); }

void runtime_exit(Value* status) {
    int64_t code = 0;
    if (!integer_of(status, &code)) code = 0;
    std::exit(static_cast<int>(static_cast<uint32_t>(code)));
}
