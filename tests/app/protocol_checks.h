// The call-frame checks every application function passes, for the tables
// of the shared functions (protocol_test.cpp) and of each platform's own
// (command_line_posix_test.cpp, command_line_win32_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "runtime/runtime.h"

namespace apptest {

struct ProtocolCase {
    const char* function;
    const char* file;
    std::function<Value*()> call;
};

// Each call leaves the call-frame record naming an application source
// file, keeps the frame depth and the try-handler stack balanced, and
// releases every Value it made.
inline void expect_frames_try_stack_and_references(const std::vector<ProtocolCase>& cases) {
    {
        // The live count is on in this build: a new list shows in it.
        const int64_t live = runtime_live_values();
        Value* probe = list_new();
        ASSERT_EQ(runtime_live_values(), live + 1);
        value_release(probe);
    }
    CallFrame* frame = call_frame();
    for (const ProtocolCase& c : cases) {
        SCOPED_TRACE(c.function);
        value_release(c.call());  // first use may fill runtime caches
        const int32_t depth = frame->depth.load();
        const int32_t tries = thread_state()->try_count;
        const int64_t live = runtime_live_values();
        for (int i = 0; i < 5; ++i) value_release(c.call());
        EXPECT_EQ(runtime_live_values(), live);
        EXPECT_EQ(frame->depth.load(), depth);
        EXPECT_EQ(thread_state()->try_count, tries);
        // The last function entered is this one or one it called; the file
        // is an application source file.
        const char* file = frame->source_file.load();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::strncmp(file, "app/", 4), 0) << file;
        EXPECT_GT(frame->line.load(), 0);
    }
}

// A function that calls nothing else is the last one entered.
inline void expect_leaves_name_themselves(const std::vector<ProtocolCase>& leaves) {
    for (const ProtocolCase& leaf : leaves) {
        value_release(leaf.call());
        EXPECT_STREQ(call_frame()->function_name.load(), leaf.function);
        EXPECT_STREQ(call_frame()->source_file.load(), leaf.file);
    }
}

}  // namespace apptest
