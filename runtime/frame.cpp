// The process-wide call-frame record, runtime error reports and the
// per-thread state (try handlers, current error, closure environment).
#include <cstdio>
#include <cstdlib>

#include "runtime/internal.h"
#include "runtime/thread_owned.h"

namespace {

CallFrame g_frame{0, nullptr, nullptr, 0};

constexpr auto kRelaxed = std::memory_order_relaxed;

// Owns the thread's state; frees the try stack and drops the current error
// when the thread ends.
struct ThreadStateHolder {
    ThreadState state{};
    ThreadStateHolder() { state.worker_index = -1; }
    ThreadStateHolder(const ThreadStateHolder&) = delete;
    ThreadStateHolder& operator=(const ThreadStateHolder&) = delete;
    ~ThreadStateHolder() {
        std::free(state.try_items);
        state.try_items = nullptr;
        state.try_count = state.try_capacity = 0;
        Value* err = state.current_error;
        state.current_error = nullptr;
        value_release(err);
    }
};

}  // namespace

CallFrame* call_frame() { return &g_frame; }

void frame_push(const char* function_name) {
    g_frame.depth.fetch_add(1, kRelaxed);
    g_frame.function_name.store(function_name, kRelaxed);
}

void frame_pop() {
    // Never below zero, even when several threads pop at once.
    int32_t d = g_frame.depth.load(kRelaxed);
    while (d > 0 && !g_frame.depth.compare_exchange_weak(d, d - 1, kRelaxed, kRelaxed)) {
    }
}

void frame_set_line(const char* source_file, int32_t line, const char* function_name) {
    g_frame.source_file.store(source_file, kRelaxed);
    g_frame.line.store(line, kRelaxed);
    if (function_name) g_frame.function_name.store(function_name, kRelaxed);
}

void runtime_error(const char* message) {
    const char* file = g_frame.source_file.load(kRelaxed);
    const int32_t line = g_frame.line.load(kRelaxed);
    const char* function = g_frame.function_name.load(kRelaxed);
    // One buffer, one write: reports from several threads do not interleave
    // line by line.
    TextBuffer out;
    char num[32];
    out.append("\n=== Runtime Error ===\n");
    if (file) {
        out.append("File: ");
        out.append(file);
        out.push('\n');
    }
    if (line > 0) {
        std::snprintf(num, sizeof num, "%d", line);
        out.append("Location: line ");
        out.append(num);
        out.push('\n');
    }
    out.append("Error: ");
    out.append(message ? message : "(null)");
    out.push('\n');
    if (function) {
        out.append("Function: ");
        out.append(function);
        out.push('\n');
    }
    out.push('\n');
    std::fwrite(out.data, 1, out.length, stderr);
    std::fflush(stderr);
}

ThreadState* thread_state() { return &thread_owned<ThreadStateHolder>().state; }

int try_push(void* jump_buffer) {
    ThreadState* ts = thread_state();
    if (ts->try_count == ts->try_capacity) {
        const int32_t cap = ts->try_capacity ? ts->try_capacity * 2 : 16;
        ts->try_items =
            static_cast<TryHandler*>(rt_realloc(ts->try_items, static_cast<size_t>(cap) * sizeof(TryHandler)));
        ts->try_capacity = cap;
    }
    ts->try_items[ts->try_count++] = TryHandler{jump_buffer, 1};
    return 0;
}

void try_pop() {
    ThreadState* ts = thread_state();
    if (ts->try_count > 0) --ts->try_count;
    Value* err = ts->current_error;
    ts->current_error = nullptr;
    value_release(err);
}

Value* error_current() {
    ThreadState* ts = thread_state();
    if (ts->current_error) {
        value_retain(ts->current_error);
        return ts->current_error;
    }
    // More than 8 bytes, so never interned: a fresh Value with count 1.
    return value_string("Unknown error");
}
