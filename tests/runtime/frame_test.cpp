// The call-frame record, runtime error reports, try handlers and the
// per-thread state.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "runtime/internal.h"
#include "runtime/runtime.h"

namespace {

// Puts the process-wide frame back to its starting state.
void reset_frame() {
    while (call_frame()->depth.load() > 0) frame_pop();
    // A null function name leaves the recorded name alone, so this clears just the file and line.
    // The push of a null name below clears the function, and the pop after it brings the depth
    // back to 0.
    frame_set_line(nullptr, 0, nullptr);
    frame_push(nullptr);
    frame_pop();
}

// runtime_error writes its block to stderr and returns here. The capture works on the process's
// stderr, so this can be called from another thread too, but only one capture may run at a time.
std::string report_of(const char* message) {
    testing::internal::CaptureStderr();
    runtime_error(message);
    return testing::internal::GetCapturedStderr();
}

// The frame is shared by the whole process, so it is reset before each test, against what earlier
// tests left, and after it, for the tests that follow.
class Frames : public testing::Test {
protected:
    void SetUp() override { reset_frame(); }
    void TearDown() override { reset_frame(); }
};

TEST_F(Frames, PushPopAndLines) {
    CallFrame* f = call_frame();
    EXPECT_EQ(f->depth.load(), 0);
    frame_push("outer");
    frame_push("inner");
    EXPECT_EQ(f->depth.load(), 2);
    EXPECT_STREQ(f->function_name.load(), "inner");
    frame_pop();
    // Leaving a function does not bring back the caller's name.
    EXPECT_STREQ(f->function_name.load(), "inner");
    EXPECT_EQ(f->depth.load(), 1);
    frame_set_line("app.tv", 12, nullptr);
    EXPECT_STREQ(f->source_file.load(), "app.tv");
    EXPECT_EQ(f->line.load(), 12);
    EXPECT_STREQ(f->function_name.load(), "inner");
    frame_set_line("app.tv", 13, "named");
    EXPECT_STREQ(f->function_name.load(), "named");
    frame_pop();
    frame_pop();
    // The depth is already 0 before this third pop, which must leave it there and not make it -1.
    frame_pop();
    EXPECT_EQ(f->depth.load(), 0);
}

TEST_F(Frames, ReportBlockNamesWhatIsRecorded) {
    struct Case {
        const char* file;
        int32_t line;
        const char* function;
        std::string block;
    };
    const Case cases[] = {
        {nullptr, 0, nullptr, "\n=== Runtime Error ===\nError: boom\n\n"},
        {"app/search.tv", 42, "run_search",
         "\n=== Runtime Error ===\nFile: app/search.tv\nLocation: line 42\nError: boom\n"
         "Function: run_search\n\n"},
        {"app/search.tv", 0, nullptr, "\n=== Runtime Error ===\nFile: app/search.tv\nError: boom\n\n"},
        {nullptr, -3, "f", "\n=== Runtime Error ===\nError: boom\nFunction: f\n\n"},
        {nullptr, 7, nullptr, "\n=== Runtime Error ===\nLocation: line 7\nError: boom\n\n"},
    };
    for (const Case& c : cases) {
        // Needed between cases: a null function does not overwrite the recorded one, so
        // "run_search" would otherwise show up in the next block.
        reset_frame();
        frame_set_line(c.file, c.line, c.function);
        EXPECT_EQ(report_of("boom"), c.block);
    }
}

TEST_F(Frames, ReportAfterReturnStillNamesTheFunction) {
    frame_push("handler");
    frame_set_line("main.tv", 5, nullptr);
    // The depth is now 0, yet the report still names the function, because a pop changes the depth
    // and leaves the name, file and line in place.
    frame_pop();
    EXPECT_EQ(report_of("late"),
              "\n=== Runtime Error ===\nFile: main.tv\nLocation: line 5\nError: late\n"
              "Function: handler\n\n");
}

TEST_F(Frames, ReportOnAnotherThreadShowsTheLatestLineOfAnyThread) {
    frame_push("ui_function");
    frame_set_line("ui.tv", 3, nullptr);
    std::thread worker([] {
        frame_set_line("worker.tv", 99, nullptr);
        frame_pop();
    });
    worker.join();
    std::string block;
    std::thread reporter([&block] { block = report_of("from a worker"); });
    reporter.join();
    EXPECT_EQ(block,
              "\n=== Runtime Error ===\nFile: worker.tv\nLocation: line 99\nError: from a worker\n"
              "Function: ui_function\n\n");
}

// Every push is followed by two pops on the same thread, so whatever the interleaving, the depth
// must end at 0 if a pop at 0 does nothing. A pop that tested and decremented in two separate
// steps could let two threads both pass the test at 1 and reach -1.
TEST_F(Frames, ConcurrentWritersNeverTakeDepthBelowZero) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            static const char* const kNames[] = {"a", "b", "c", "d"};
            for (int i = 0; i < 2000; ++i) {
                frame_push(kNames[t]);
                frame_set_line("x.tv", i + 1, nullptr);
                frame_pop();
                frame_pop();  // one pop too many, every time
            }
        });
    }
    for (auto& th : threads) th.join();
    CallFrame* f = call_frame();
    EXPECT_EQ(f->depth.load(), 0);
    // Name and line are separate atomics, so the last ones may come from different threads. The
    // test can only ask that each is a value some thread wrote.
    const std::string name = f->function_name.load();
    EXPECT_TRUE(name == "a" || name == "b" || name == "c" || name == "d") << name;
    EXPECT_GE(f->line.load(), 1);
    EXPECT_LE(f->line.load(), 2000);
}

// ---------------------------------------------------------------------------
// Per-thread state and try handlers
// ---------------------------------------------------------------------------

TEST(ThreadStateTest, NewThreadsStartEmptyWithNoWorkerIndex) {
    ThreadState* main_state = thread_state();
    ThreadState copy{};
    std::thread t([&copy, main_state] {
        ThreadState* ts = thread_state();
        EXPECT_NE(ts, main_state);
        // Copied before the push, so the copy shows the state as a new thread finds it. After the
        // join its pointers are only compared with null, never followed.
        copy = *ts;
        try_push(&copy);  // leaves a handler behind: freed with the thread
    });
    t.join();
    EXPECT_EQ(copy.current_error, nullptr);
    EXPECT_EQ(copy.closure_captures, nullptr);
    EXPECT_EQ(copy.closure_capture_count, 0);
    EXPECT_EQ(copy.try_items, nullptr);
    EXPECT_EQ(copy.try_count, 0);
    EXPECT_EQ(copy.current_coroutine, nullptr);
    EXPECT_EQ(copy.worker_fiber, nullptr);
    EXPECT_EQ(copy.worker_index, -1);
    EXPECT_EQ(thread_state(), main_state);
}

TEST(ThreadStateTest, TryHandlersPushAndPopInBalance) {
    ThreadState* ts = thread_state();
    const int32_t before = ts->try_count;
    // The buffers are never jumped to; they just provide 40 distinct addresses to recognise the
    // handlers by.
    alignas(16) unsigned char buffers[40][512];
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(try_push(buffers[i]), 0);
            ASSERT_EQ(ts->try_count, before + i + 1);
            // The array is read through the thread state each time, not through a saved pointer,
            // so the check holds even if a push has moved it.
            EXPECT_EQ(ts->try_items[ts->try_count - 1].jump_buffer, buffers[i]);
            EXPECT_EQ(ts->try_items[ts->try_count - 1].active, 1);
        }
        for (int i = 39; i >= 0; --i) {
            EXPECT_EQ(ts->try_items[ts->try_count - 1].jump_buffer, buffers[i]);
            try_pop();
        }
        EXPECT_EQ(ts->try_count, before);
    }
}

// With no handler on the stack a pop must keep the count at 0 and still release the stored error;
// the live count shows that the text was really freed.
TEST(ThreadStateTest, TryPopClearsTheCurrentErrorEvenWhenEmpty) {
    const int64_t live = runtime_live_values();
    ThreadState* ts = thread_state();
    ASSERT_EQ(ts->try_count, 0);
    ts->current_error = value_string("a stored error text");
    try_pop();
    EXPECT_EQ(ts->try_count, 0);
    EXPECT_EQ(ts->current_error, nullptr);
    EXPECT_EQ(runtime_live_values(), live);
}

TEST(ThreadStateTest, ErrorCurrent) {
    const int64_t live = runtime_live_values();
    ThreadState* ts = thread_state();
    Value* fresh = error_current();
    EXPECT_STREQ(fresh->payload.s, "Unknown error");
    EXPECT_EQ(fresh->refcount.load(), 1);
    value_release(fresh);

    Value* err = value_string("disk on fire, really");
    // The thread state takes over the reference from value_string, so the test does not release
    // err itself. error_current adds a second one for its caller, who must release it.
    ts->current_error = err;
    Value* got = error_current();
    EXPECT_EQ(got, err);
    EXPECT_EQ(err->refcount.load(), 2);
    value_release(got);
    try_pop();  // drops the thread's reference
    EXPECT_EQ(runtime_live_values(), live);
}

}  // namespace
