// The built-in services' needs on Linux: the wall clock, sleeping and the
// standard error stream.
#include <errno.h>
#include <unistd.h>

#include <ctime>

#include "runtime/internal.h"

void sleep_thread_ms(int64_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void write_standard_error(const char* text, size_t n) {
    ssize_t ignored = ::write(2, text, n);
    (void)ignored;
}

int64_t wall_clock_ms() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
