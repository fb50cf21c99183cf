// Built-in services: start-up, sleeping, the wall clock and ending the
// process. Child processes live in process.cpp.
#include <errno.h>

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
    // Texts are UTF-8 bytes already; the terminal needs no code page switch.
}

void sleep_ms(Value* duration) {
    int64_t ms = 0;
    if (!integer_of(duration, &ms) || ms <= 0) return;
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

Value* time_now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return value_int(static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

void runtime_exit(Value* status) {
    int64_t code = 0;
    if (!integer_of(status, &code)) code = 0;
    std::exit(static_cast<int>(static_cast<uint32_t>(code)));
}
