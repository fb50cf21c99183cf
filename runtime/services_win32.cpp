// The built-in services' needs on Windows: the wall clock, sleeping and the
// standard error stream.
#include <windows.h>

#include <io.h>

#include <climits>

#include "runtime/internal.h"

// The C runtime's descriptor 2, as the program's other error text goes.
void write_standard_error(const char* text, size_t n) {
    int ignored = _write(2, text, static_cast<unsigned>(n < INT_MAX ? n : INT_MAX));
    (void)ignored;
}

void sleep_thread_ms(int64_t ms) {
    // Sleep takes at most 0xFFFFFFFE ms (INFINITE is 0xFFFFFFFF).
    while (ms > 0) {
        const DWORD step = ms > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<DWORD>(ms);
        Sleep(step);
        ms -= step;
    }
}

int64_t wall_clock_ms() {
    // 100-nanosecond units since 1601-01-01 UTC.
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<int64_t>((ticks - 116444736000000000ull) / 10000);
}
