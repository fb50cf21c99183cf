// The Linux fiber's own stacks: the guard page below each, and the pools
// that reuse them.

#include <unistd.h>
#include <cerrno>
#include <cstdint>

#include <gtest/gtest.h>

#include "scheduler/fiber.h"

namespace {

TEST(Fiber, GuardPageBelowTheStackIsInaccessible) {
    Fiber f;
    // The fiber is never switched to, so it needs no body; only its stack is examined.
    fiber_init(&f, nullptr, nullptr);
    ASSERT_TRUE(fiber_attach_stack(&f));
    const char* low = fiber_stack_low(&f);
    const char* guard = fiber_stack_guard(&f);
    ASSERT_NE(nullptr, low);
    ASSERT_LT(guard, low);
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    // write(2) reports EFAULT for memory it may not read, without a signal.
    errno = 0;
    const ssize_t below = write(fds[1], low - 1, 1);
    // Saved at once, because later calls may change errno.
    const int below_errno = errno;
    EXPECT_EQ(-1, below);
    EXPECT_EQ(EFAULT, below_errno);
    EXPECT_EQ(-1, write(fds[1], guard, 1));
    // The lowest stack byte is readable while the byte before it is not, so the boundary lies
    // exactly at low. One byte fits in the pipe's buffer, so the write does not wait for a reader.
    EXPECT_EQ(1, write(fds[1], low, 1));
    close(fds[0]);
    close(fds[1]);
    fiber_detach_stack(&f);
}

struct Counter {
    Fiber main;
    Fiber fiber;
    int runs = 0;
};

void count_body(void* arg) {
    auto* c = static_cast<Counter*>(arg);
    ++c->runs;
    // Control returns to the test just after its fiber_switch, with the stack still attached until
    // the test detaches it.
    fiber_exit(&c->fiber, &c->main);
}

TEST(Fiber, StacksAreReusedFromThePool) {
    Counter c;
    fiber_init_thread(&c.main);
    // Warm up: the first fiber may map a stack.
    fiber_init(&c.fiber, count_body, &c);
    ASSERT_TRUE(fiber_attach_stack(&c.fiber));
    const char* first_low = fiber_stack_low(&c.fiber);
    fiber_switch(&c.main, &c.fiber);
    fiber_detach_stack(&c.fiber);
    // Taken after the warm-up, so a stack mapped in the loop would show as a difference.
    const size_t mapped = fiber_stacks_mapped();
    for (int i = 0; i < 1000; ++i) {
        // The previous body has ended, so each round sets the fiber up again to enter count_body
        // from its start.
        fiber_init(&c.fiber, count_body, &c);
        ASSERT_TRUE(fiber_attach_stack(&c.fiber));
        EXPECT_EQ(first_low, fiber_stack_low(&c.fiber));  // most recently returned
        fiber_switch(&c.main, &c.fiber);
        fiber_detach_stack(&c.fiber);
    }
    // One warm-up run plus 1000 in the loop.
    EXPECT_EQ(1001, c.runs);
    EXPECT_EQ(mapped, fiber_stacks_mapped());
    fiber_release_thread(&c.main);
}

TEST(Fiber, StacksBeyondTheThreadCacheGoToTheSharedPool) {
    constexpr int kCount = 8;
    Fiber f[kCount];
    for (Fiber& x : f) {
        fiber_init(&x, nullptr, nullptr);
        ASSERT_TRUE(fiber_attach_stack(&x));
    }
    // All eight stacks are attached at once here, so no two may share an address.
    for (int i = 0; i < kCount; ++i)
        for (int j = i + 1; j < kCount; ++j) EXPECT_NE(fiber_stack_low(&f[i]), fiber_stack_low(&f[j]));
    for (Fiber& x : f) fiber_detach_stack(&x);
    fiber_stack_cache_flush();
    // A lower bound, since stacks returned by earlier tests in the same process may be pooled too.
    EXPECT_GE(fiber_stack_pool_size(), static_cast<size_t>(kCount));
    EXPECT_LE(fiber_stack_pool_size(), kFiberStackPoolMax);
}

}  // namespace
