// What a captured command wrote, collected as it arrives, for the process
// services of every platform.
#pragma once

#include <cstdlib>
#include <cstring>

#include "runtime/internal.h"

// Growable output buffer: starts at 4096 bytes and doubles.
struct CapturedOutput {
    char* data;
    size_t length;
    size_t capacity;

    CapturedOutput() : data(static_cast<char*>(rt_malloc(4096))), length(0), capacity(4096) { data[0] = '\0'; }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    ~CapturedOutput() { std::free(data); }

    void append(const char* p, size_t n) {
        if (length + n + 1 > capacity) {
            size_t cap = capacity;
            while (length + n + 1 > cap) cap *= 2;
            data = static_cast<char*>(rt_realloc(data, cap));
            capacity = cap;
        }
        std::memcpy(data + length, p, n);
        length += n;
        data[length] = '\0';
    }

    // Line ends as a text-mode pipe delivers them: each carriage return
    // directly followed by a line feed is dropped.
    Value* take_as_text() {
        size_t w = 0;
        for (size_t r = 0; r < length; ++r) {
            if (data[r] == '\r' && r + 1 < length && data[r + 1] == '\n') continue;
            data[w++] = data[r];
        }
        data[w] = '\0';
        char* text = data;
        data = nullptr;
        return value_string_adopt(text);
    }
};

// The checks every platform makes before a capture starts: a fresh outcome,
// a cancel that came first (the outcome says so), a command that is no
// text. True when the capture may start.
inline bool capture_may_start(const Value* cmd, ExecCancel* cancel, ExecOutcome* outcome) {
    if (outcome) *outcome = ExecOutcome{};
    if (cancel && cancel->cancelled.load()) {
        if (outcome) outcome->cancelled = true;
        return false;
    }
    return cmd && cmd->type == VT_STRING && cmd->payload.s;
}
