// The fiber switch and the stack pool on their own.

#include <unistd.h>
#include <cerrno>
#include <cfenv>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "float_state.h"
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

// Two fibers and the thread's own, each in another float state, switched in
// turn: every fiber starts with the default controls and finds its own
// state again after the others ran; the thread's state survives all of it.
struct FloatSide {
    Fiber* self;
    Fiber* back;
    FloatControl set;
    FloatControl at_start{};
    FloatControl after_resume{};
};

void float_side_body(void* arg) {
    auto* s = static_cast<FloatSide*>(arg);
    s->at_start = float_control_now();
    float_control_set(s->set);
    fiber_switch(s->self, s->back);
    s->after_resume = float_control_now();
    fiber_exit(s->self, s->back);  // still in its own state
}

TEST(Fiber, EachFiberKeepsItsOwnFloatControlsAndANewOneStartsWithTheDefaults) {
    for (int row = 0; row < kOtherFloatControlCount; ++row) {
        const NamedFloatControl& mine = kOtherFloatControls[(row + 2) % kOtherFloatControlCount];
        SCOPED_TRACE(std::string("fiber A: ") + kOtherFloatControls[row].name + "; fiber B: " +
                     kOtherFloatControls[(row + 1) % kOtherFloatControlCount].name + "; thread: " + mine.name);
        Fiber main, fa, fb;
        FloatSide a{&fa, &main, kOtherFloatControls[row].control};
        FloatSide b{&fb, &main, kOtherFloatControls[(row + 1) % kOtherFloatControlCount].control};
        fiber_init_thread(&main);
        fiber_init(&fa, float_side_body, &a);
        fiber_init(&fb, float_side_body, &b);
        ASSERT_TRUE(fiber_attach_stack(&fa));
        ASSERT_TRUE(fiber_attach_stack(&fb));
        const FloatControl saved = float_control_now();
        FloatControl thread_seen[4];
        float_control_set(mine.control);
        fiber_switch(&main, &fa);  // A starts and sets its state
        thread_seen[0] = float_control_now();
        fiber_switch(&main, &fb);  // B starts after A set its state
        thread_seen[1] = float_control_now();
        fiber_switch(&main, &fa);  // A ends
        thread_seen[2] = float_control_now();
        fiber_switch(&main, &fb);  // B ends
        thread_seen[3] = float_control_now();
        float_control_set(saved);
        EXPECT_TRUE(same_controls(kDefaultFloatControl, a.at_start)) << std::hex << a.at_start.mxcsr;
        EXPECT_TRUE(same_controls(kDefaultFloatControl, b.at_start)) << std::hex << b.at_start.mxcsr;
        EXPECT_TRUE(same_controls(a.set, a.after_resume)) << std::hex << a.after_resume.mxcsr;
        EXPECT_TRUE(same_controls(b.set, b.after_resume)) << std::hex << b.after_resume.mxcsr;
        for (const FloatControl& seen : thread_seen)
            EXPECT_TRUE(same_controls(mine.control, seen)) << std::hex << seen.mxcsr << " " << seen.x87;
        fiber_detach_stack(&fa);
        fiber_detach_stack(&fb);
        fiber_release_thread(&main);
    }
}

// The MXCSR status flags a new fiber starts with are the thread's (the
// controls are not); from then on each fiber keeps its own flags.
struct FlagsSeen {
    Fiber main;
    Fiber fiber;
    uint32_t at_start = 0;
    uint32_t after_resume = 0;
};

constexpr uint32_t kOverflowRaised = 0x1F80 | 0x08;

void flags_body(void* arg) {
    auto* s = static_cast<FlagsSeen*>(arg);
    s->at_start = float_control_now().mxcsr;
    float_control_set({kOverflowRaised, kDefaultFloatControl.x87});
    fiber_switch(&s->fiber, &s->main);
    s->after_resume = float_control_now().mxcsr;
    fiber_exit(&s->fiber, &s->main);
}

TEST(Fiber, ANewFiberStartsWithTheThreadsStatusFlagsAndThenKeepsItsOwn) {
    const FloatControl saved = float_control_now();
    // Round toward zero with divide by zero and inexact raised.
    const FloatControl thread{0x7F80 | 0x04 | 0x20, kDefaultFloatControl.x87};
    FlagsSeen s;
    fiber_init_thread(&s.main);
    fiber_init(&s.fiber, flags_body, &s);
    float_control_set(thread);
    const bool attached = fiber_attach_stack(&s.fiber);
    if (attached) fiber_switch(&s.main, &s.fiber);
    const uint32_t thread_between = float_control_now().mxcsr;
    if (attached) fiber_switch(&s.main, &s.fiber);
    const uint32_t thread_after = float_control_now().mxcsr;
    float_control_set(saved);
    ASSERT_TRUE(attached);
    EXPECT_EQ(0x1F80u | 0x04 | 0x20, s.at_start);
    EXPECT_EQ(thread.mxcsr, thread_between);  // the fiber's overflow stayed with it
    EXPECT_EQ(kOverflowRaised, s.after_resume);
    EXPECT_EQ(thread.mxcsr, thread_after);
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
