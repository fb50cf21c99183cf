// The fiber switch and the stack pool on their own.

#include <unistd.h>
#include <cerrno>
#include <cfenv>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "scheduler/fiber.h"

namespace {

struct PingPong {
    Fiber main;
    Fiber fiber;
    int rounds = 0;
    int trace[8] = {};
    int step = 0;
};

void ping_pong_body(void* arg) {
    auto* p = static_cast<PingPong*>(arg);
    for (int i = 0; i < p->rounds; ++i) {
        p->trace[p->step++] = 100 + i;
        fiber_switch(&p->fiber, &p->main);
    }
    fiber_exit(&p->fiber, &p->main);
}

TEST(Fiber, SwitchesBackAndForthInOrder) {
    PingPong p;
    p.rounds = 3;
    fiber_init_thread(&p.main);
    fiber_init(&p.fiber, ping_pong_body, &p);
    ASSERT_TRUE(fiber_attach_stack(&p.fiber));
    for (int i = 0; i < 4; ++i) {
        p.trace[p.step++] = i;
        fiber_switch(&p.main, &p.fiber);
    }
    const int expected[8] = {0, 100, 1, 101, 2, 102, 3, 0};
    EXPECT_EQ(0, std::memcmp(expected, p.trace, sizeof expected));
    EXPECT_EQ(7, p.step);
    fiber_detach_stack(&p.fiber);
    fiber_release_thread(&p.main);
}

// Each fiber keeps its own rounding mode (MXCSR and x87 control word); a new
// fiber starts with the default one.
struct FloatState {
    Fiber main;
    Fiber fiber;
    int seen_at_start = -1;
    int seen_after_resume = -1;
    double x87_result = 0;
};

void float_body(void* arg) {
    auto* s = static_cast<FloatState*>(arg);
    s->seen_at_start = fegetround();
    fesetround(FE_UPWARD);
    fiber_switch(&s->fiber, &s->main);
    s->seen_after_resume = fegetround();
    // x87 arithmetic follows the x87 control word's rounding.
    volatile long double one = 1.0L, three = 3.0L;
    volatile long double q = one / three;
    s->x87_result = static_cast<double>(q * three);
    fesetround(FE_TONEAREST);
    fiber_exit(&s->fiber, &s->main);
}

TEST(Fiber, FloatingPointControlStateIsPerFiber) {
    const int saved = fegetround();
    FloatState s;
    fiber_init_thread(&s.main);
    fiber_init(&s.fiber, float_body, &s);
    ASSERT_TRUE(fiber_attach_stack(&s.fiber));
    fesetround(FE_TOWARDZERO);
    fiber_switch(&s.main, &s.fiber);
    EXPECT_EQ(FE_TONEAREST, s.seen_at_start);
    EXPECT_EQ(FE_TOWARDZERO, fegetround());  // the fiber's FE_UPWARD stayed there
    fiber_switch(&s.main, &s.fiber);
    EXPECT_EQ(FE_UPWARD, s.seen_after_resume);
    EXPECT_EQ(FE_TOWARDZERO, fegetround());
    fesetround(saved);
    fiber_detach_stack(&s.fiber);
    fiber_release_thread(&s.main);
}

struct StackUse {
    Fiber main;
    Fiber fiber;
    uintptr_t aligned_local = 1;
    size_t bytes_used = 0;
};

__attribute__((noinline)) uintptr_t aligned_local_address() {
    alignas(16) volatile char buf[16];
    buf[0] = 1;
    return reinterpret_cast<uintptr_t>(&buf[0]);
}

__attribute__((noinline)) size_t use_stack(size_t n) {
    volatile char big[48 * 1024];
    for (size_t i = 0; i < n && i < sizeof big; i += 512) big[i] = static_cast<char>(i);
    size_t sum = 0;
    for (size_t i = 0; i < n && i < sizeof big; i += 512) sum += 1;
    return sum * 512;
}

void stack_body(void* arg) {
    auto* s = static_cast<StackUse*>(arg);
    s->aligned_local = aligned_local_address();
    s->bytes_used = use_stack(48 * 1024);
    fiber_exit(&s->fiber, &s->main);
}

TEST(Fiber, StackIsAlignedAndHoldsLargeFrames) {
    StackUse s;
    fiber_init_thread(&s.main);
    fiber_init(&s.fiber, stack_body, &s);
    ASSERT_TRUE(fiber_attach_stack(&s.fiber));
    fiber_switch(&s.main, &s.fiber);
    EXPECT_EQ(0u, s.aligned_local % 16);
    EXPECT_EQ(48u * 1024, s.bytes_used);
    fiber_detach_stack(&s.fiber);
    fiber_release_thread(&s.main);
}

}  // namespace
