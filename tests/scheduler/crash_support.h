// What the crash tests share: a coroutine that counts its runs, and faults
// the processor raises.
#pragma once

#include <atomic>

#include "support.h"

inline std::atomic<int> g_healthy{0};

inline Value* healthy(Value**, int32_t) {
    g_healthy.fetch_add(1);
    return value_null();
}

// The faults are made in assembly so that neither the compiler (which may
// drop a store through a null pointer) nor UBSan's own checks (null
// pointer, division by zero) get there first: the processor raises them.
__attribute__((noinline)) inline void store_through(void* p) { asm volatile("movl $1, (%0)" : : "r"(p) : "memory"); }

__attribute__((noinline)) inline int divide(int x, int y) {
    int q;
    asm volatile("cltd\n\tidivl %2" : "=a"(q) : "a"(x), "r"(y) : "rdx");
    return q;
}
