// The floating-point controls of coroutines: whatever the coroutines that
// ran before on the same worker set, and whatever the thread that started
// the workers runs with, every coroutine starts with the default controls.

#include <atomic>
#include <cstdint>

#include <gtest/gtest.h>

#include "float_state.h"
#include "support.h"

namespace {

constexpr int kCoroutines = 64;

std::atomic<int> g_next_slot{0};
std::atomic<uint32_t> g_start_mxcsr[kCoroutines];
std::atomic<uint32_t> g_start_x87[kCoroutines];

// Notes the state it starts with, then leaves another one behind.
Value* note_and_change_float_state(Value**, int32_t) {
    const FloatControl start = float_control_now();
    const int slot = g_next_slot.fetch_add(1);
    if (slot < kCoroutines) {
        g_start_mxcsr[slot] = start.mxcsr;
        g_start_x87[slot] = start.x87;
    }
    float_control_set(kOtherFloatControls[slot % kOtherFloatControlCount].control);
    volatile double one = 1.0, three = 3.0;
    volatile double third = one / three;
    (void)third;
    return value_null();
}

TEST(CoroutineFloatState, EveryCoroutineStartsWithTheDefaultControls) {
    SchedulerReset reset;
    g_next_slot = 0;
    scheduler_set_worker_count(2);
    scheduler_hold_workers(true);
    // The workers start from a thread that rounds upwards.
    const FloatControl saved = float_control_now();
    float_control_set(kOtherFloatControls[0].control);
    scheduler_start();
    float_control_set(saved);
    ASSERT_EQ(2, scheduler_worker_count());
    FunctionValue fn(note_and_change_float_state);
    // Queued while the workers are held, so each worker runs one after
    // another with nothing in between.
    for (int i = 0; i < kCoroutines; ++i) coroutine_spawn(fn.v, nullptr, 0);
    scheduler_hold_workers(false);
    ASSERT_TRUE(wait_until([] { return scheduler_active() == 0; }));
    ASSERT_EQ(kCoroutines, g_next_slot.load());
    for (int i = 0; i < kCoroutines; ++i) {
        const FloatControl start{g_start_mxcsr[i].load(), static_cast<uint16_t>(g_start_x87[i].load())};
        EXPECT_TRUE(same_controls(kDefaultFloatControl, start))
            << "coroutine " << i << " started with MXCSR 0x" << std::hex << start.mxcsr << ", x87 control 0x"
            << start.x87;
    }
}

}  // namespace
