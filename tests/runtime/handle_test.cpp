// The RAII helpers of application code: owning references, function frames
// and try handlers.
#include "runtime/handle.h"

#include <gtest/gtest.h>

#include "runtime/internal.h"
#include "tests/runtime/value_text.h"

namespace {

using tarv::FrameScope;
using tarv::Ref;
using tarv::TryScope;

// Reads through the raw pointer, so v must be non-null and still have an owner.
int32_t count_of(Value* v) { return v->refcount.load(); }

using Handles = tarv_test::NoLeakedValues;

TEST_F(Handles, RefOwnsBorrowsMovesAndHandsBack) {
    Value* raw = value_float(1.0);
    {
        Ref a(raw);  // takes over the reference
        EXPECT_EQ(a.get(), raw);
        EXPECT_EQ(count_of(raw), 1);
        // borrow adds a reference of its own, while the constructor above took over the one that
        // raw came with; hence 2, held by a and b.
        Ref b = Ref::borrow(raw);
        EXPECT_EQ(count_of(raw), 2);
        Ref c(std::move(b));
        EXPECT_EQ(b.get(), nullptr);
        EXPECT_EQ(count_of(raw), 2);
        Ref d;
        d = std::move(c);
        EXPECT_EQ(count_of(raw), 2);
        Ref& alias = d;
        d = std::move(alias);  // self-move keeps the reference
        EXPECT_EQ(d.get(), raw);
        // Releasing empties d without lowering the count, so its reference now belongs to back and
        // has to be dropped by hand.
        Value* back = d.release();
        EXPECT_EQ(d.get(), nullptr);
        EXPECT_EQ(count_of(raw), 2);
        value_release(back);
        EXPECT_EQ(count_of(raw), 1);
    }
    // All references dropped with the scope.
}

TEST_F(Handles, AssigningAValueReleasesTheOldOne) {
    const int64_t live = runtime_live_values();
    Ref r(value_float(1.0));
    r = value_float(2.0);
    EXPECT_EQ(r.get()->payload.f, 2.0);
    EXPECT_EQ(runtime_live_values(), live + 1);  // the first one is gone
    // Assigning a result that is the same Value (a retained copy) keeps it.
    Value* same = r.get();
    // The assignment takes over one reference and drops the one r already held, so it needs a
    // second one to take: the count goes 1, 2 and back to 1.
    value_retain(same);
    r = same;
    EXPECT_EQ(count_of(same), 1);
    EXPECT_EQ(r.get(), same);
    r = nullptr;
    EXPECT_EQ(runtime_live_values(), live);
    Ref empty;
    EXPECT_EQ(static_cast<Value*>(empty), nullptr);
}

int run_in_frame(Value* a, Value* b, int* seen_depth, int* seen_count) {
    FrameScope f("app.tv", "two_params", {a, b});
    f.line(11);
    *seen_depth = call_frame()->depth.load();
    *seen_count = count_of(a);
    if (a) return 1;  // early return: the scope still releases and pops
    f.line(12);
    return 2;
}

TEST_F(Handles, FrameScopeRetainsParametersAndPopsOnEveryExit) {
    Value* a = value_float(1.0);
    const int depth = call_frame()->depth.load();
    int seen_depth = -1;
    int seen_count = -1;
    EXPECT_EQ(run_in_frame(a, nullptr, &seen_depth, &seen_count), 1);
    EXPECT_EQ(seen_depth, depth + 1);
    EXPECT_EQ(seen_count, 2);
    EXPECT_EQ(count_of(a), 1);
    EXPECT_EQ(call_frame()->depth.load(), depth);
    // Popping lowers depth but leaves the frame's texts and line readable. The line is 11 because
    // the early return came before f.line(12).
    EXPECT_STREQ(call_frame()->function_name.load(), "two_params");
    EXPECT_STREQ(call_frame()->source_file.load(), "app.tv");
    EXPECT_EQ(call_frame()->line.load(), 11);
    value_release(a);
}

// The return expression is evaluated before the scopes are destroyed: 0 counts both handlers, 1
// counts only outer because inner's block has already ended.
int leave_try_early(int how) {
    TryScope outer;
    {
        TryScope inner;
        if (how == 0) return thread_state()->try_count;
    }
    return how == 1 ? thread_state()->try_count : -1;
}

TEST_F(Handles, TryScopeKeepsTheHandlerStackBalanced) {
    const int32_t before = thread_state()->try_count;
    // A handler left behind by either exit would show in the check that closes the round.
    for (int round = 0; round < 100; ++round) {
        EXPECT_EQ(leave_try_early(0), before + 2);
        EXPECT_EQ(leave_try_early(1), before + 1);
        EXPECT_EQ(thread_state()->try_count, before);
    }
}

}  // namespace
