// Windows fibers: the running fiber's record is found from the fiber itself
// (crash containment relies on it), and a detached fiber is gone.

#include <gtest/gtest.h>

#include "scheduler/fiber.h"

namespace {

struct Seen {
    Fiber main;
    Fiber fiber;
    Fiber* inside = nullptr;
};

void record_current(void* arg) {
    auto* s = static_cast<Seen*>(arg);
    s->inside = fiber_current();
    fiber_exit(&s->fiber, &s->main);
}

TEST(WindowsFiber, TheRunningFibersRecordIsFoundAndADetachedFiberIsGone) {
    EXPECT_EQ(nullptr, fiber_current());  // the thread is no fiber yet
    Seen s;
    fiber_init_thread(&s.main);
    ASSERT_TRUE(fiber_is_valid(&s.main));
    EXPECT_EQ(&s.main, fiber_current());
    const size_t before = fiber_stacks_mapped();
    fiber_init(&s.fiber, record_current, &s);
    ASSERT_TRUE(fiber_attach_stack(&s.fiber));
    EXPECT_EQ(before + 1, fiber_stacks_mapped());
    fiber_switch(&s.main, &s.fiber);
    EXPECT_EQ(&s.fiber, s.inside);
    EXPECT_EQ(&s.main, fiber_current());
    fiber_detach_stack(&s.fiber);
    EXPECT_EQ(before, fiber_stacks_mapped());
    fiber_release_thread(&s.main);
    EXPECT_EQ(nullptr, fiber_current());
}

}  // namespace
