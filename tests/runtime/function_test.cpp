// Function values, closures and calls.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "runtime/internal.h"
#include "runtime/runtime.h"
#include "tests/runtime/value_text.h"

namespace {

// A two-parameter application function: entries at or beyond argc read as
// null.
Value* pair_thunk(Value** args, int32_t argc) {
    // argc is tested before args is touched, so a call with no arguments may pass a null array. A
    // null entry within argc also reads as the null Value.
    Value* a = argc > 0 && args[0] ? args[0] : value_null();
    Value* b = argc > 1 && args[1] ? args[1] : value_null();
    Value* l = list_new();
    // list_append returns a reference of its own, which has to be released or the leak check of
    // the fixture would fail. The list keeps its own hold on the element.
    value_release(list_append(l, a));
    value_release(list_append(l, b));
    return l;
}

// Returns the closure environment it sees, as a list of the captures.
Value* env_thunk(Value**, int32_t) {
    ThreadState* ts = thread_state();
    Value* l = list_new();
    for (int32_t i = 0; i < ts->closure_capture_count; ++i) {
        value_release(list_append(l, ts->closure_captures[i]));
    }
    return l;
}

std::string shown(Value* v) {
    // The caller owns the C string, so it is copied and then freed.
    char* c = value_to_cstr(v);
    std::string out(c);
    std::free(c);
    return out;
}

// Builds a closure by hand. It takes its own reference to each capture, so the caller keeps its
// references and must still release them.
Value* make_closure(Thunk code, std::initializer_list<Value*> captures) {
    Value* c = value_alloc(VT_CLOSURE);
    ClosureData* data = static_cast<ClosureData*>(rt_calloc(1, sizeof(ClosureData)));
    data->code = code;
    data->capture_count = static_cast<int32_t>(captures.size());
    // The extra byte keeps the request above zero when there are no captures, as in the closure
    // without code.
    data->captures = static_cast<Value**>(rt_malloc(captures.size() * sizeof(Value*) + 1));
    int32_t i = 0;
    for (Value* v : captures) {
        value_retain(v);
        data->captures[i++] = v;
    }
    c->payload.closure = data;
    return c;
}

using Functions = tarv_test::NoLeakedValues;

TEST_F(Functions, CallPassesArgumentsAndMissingOnesReadAsNull) {
    Value* fn = value_function(pair_thunk);
    EXPECT_EQ(fn->type, VT_FUNCTION);
    EXPECT_EQ(fn->refcount.load(), 1);
    Value* x = value_string("first argument text");
    Value* args[2] = {x, nullptr};  // the host's shape: one argument, two entries
    Value* r = value_call(fn, args, 1);
    EXPECT_EQ(shown(r), "[first argument text, null]");
    EXPECT_EQ(x->refcount.load(), 2);  // held by the result only
    value_release(r);
    EXPECT_EQ(x->refcount.load(), 1);  // the call itself kept nothing
    Value* y = value_int(7);
    Value* both[2] = {x, y};
    r = value_call(fn, both, 2);
    EXPECT_EQ(shown(r), "[first argument text, 7]");
    value_release(r);
    value_release(x);
    value_release(fn);
}

TEST_F(Functions, CallingSomethingElseReportsAndGivesNull) {
    Value* i = value_int(5);
    Value* s = value_string("not callable at all");
    Value* empty_fn = value_function(nullptr);
    Value* empty_closure = value_alloc(VT_CLOSURE);
    Value* codeless_closure = make_closure(nullptr, {});
    // Covers an int, a text, a function without code, a closure without data and a closure whose
    // code is null. All give the same report and the null Value, so a caller can go on with the
    // result.
    for (Value* target : {i, s, empty_fn, empty_closure, codeless_closure}) {
        testing::internal::CaptureStderr();
        Value* r = value_call(target, nullptr, 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, value_null());
        EXPECT_NE(err.find("\n=== Runtime Error ===\n"), std::string::npos) << err;
        EXPECT_NE(err.find("Error: Cannot call non-function value\n"), std::string::npos) << err;
    }
    testing::internal::CaptureStderr();
    // A null pointer as the target is the one case that stays silent: it also gives the null
    // Value, but nothing is written to stderr.
    EXPECT_EQ(value_call(nullptr, nullptr, 0), value_null());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (Value* v : {s, empty_fn, empty_closure, codeless_closure}) value_release(v);
}

TEST_F(Functions, ClosureSeesItsCapturesOnlyDuringTheCall) {
    Value* a = value_string("captured one, long");
    Value* b = value_float(2.5);
    Value* clo = make_closure(env_thunk, {a, b});
    ThreadState* ts = thread_state();
    Value* r = value_call(clo, nullptr, 0);
    EXPECT_EQ(shown(r), "[captured one, long, 2.5]");
    EXPECT_EQ(ts->closure_captures, nullptr);
    EXPECT_EQ(ts->closure_capture_count, 0);
    value_release(r);

    // An environment set before the call is cleared, not restored.
    Value* outer[1] = {a};
    // The thread state stores the pointer to this array, not a copy, so the array must live as
    // long as the environment is set.
    closure_env_set(outer, 1);
    EXPECT_EQ(ts->closure_captures, outer);
    EXPECT_EQ(ts->closure_capture_count, 1);
    r = value_call(clo, nullptr, 0);
    EXPECT_EQ(ts->closure_captures, nullptr);
    EXPECT_EQ(ts->closure_capture_count, 0);
    value_release(r);

    // Other threads do not see this thread's environment.
    closure_env_set(outer, 1);
    std::string seen;
    std::thread t([&seen] {
        Value* env = env_thunk(nullptr, 0);
        seen = shown(env);
        value_release(env);
    });
    t.join();
    EXPECT_EQ(seen, "[]");
    // No call follows to clear the environment, so it is done by hand; otherwise the thread state
    // would keep pointing at a local array after the test returns.
    closure_env_set(nullptr, 0);

    value_release(clo);
    value_release(a);
    value_release(b);
}

}  // namespace
