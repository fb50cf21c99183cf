// CPU time of an idle program: one spawn starts the workers, then the
// program sleeps with nothing queued (10 s unless given in seconds as the
// first argument) and prints the CPU time of the whole process during the
// sleep, in total and per second.
//
// Usage: scheduler_idle [SECONDS]   (or under /usr/bin/time -v)

#include <sys/resource.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "runtime/runtime.h"
#include "scheduler/scheduler.h"
#include "scheduler/test_hooks.h"

namespace {

Value* empty_task(Value**, int32_t) { return value_null(); }

double process_cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    runtime_statics_init();
    Value* fn = value_function(empty_task);
    coroutine_spawn(fn, nullptr, 0);
    while (scheduler_active() > 0) std::this_thread::yield();
    const double before = process_cpu_ms();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double idle = process_cpu_ms() - before;
    std::printf("workers %d, idle %.1f s: CPU %.1f ms (%.2f ms per second)\n", scheduler_worker_count(), seconds, idle,
                idle / seconds);
    scheduler_shutdown();
    value_release(fn);
    return 0;
}
