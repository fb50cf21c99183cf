// Small RAII helpers for application code. They keep the function protocol
// exact (parameters retained on entry, the function's name pushed, a line
// recorded before each statement, everything released and the frame popped
// on every exit) without hand-written release ladders.
#pragma once

#include <initializer_list>
#include <utility>

#include "runtime/runtime.h"

namespace tarv {

// An owning reference. Constructed from a Value* it takes over that
// reference (the result of a runtime operation); Ref::borrow retains.
class Ref {
public:
    Ref() = default;
    explicit Ref(Value* owned) : v_(owned) {}
    static Ref borrow(Value* v) {
        value_retain(v);
        return Ref(v);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : v_(std::exchange(other.v_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            value_release(v_);
            v_ = std::exchange(other.v_, nullptr);
        }
        return *this;
    }
    // Assignment takes over the new reference and releases the old one.
    Ref& operator=(Value* owned) {
        Value* old = v_;
        v_ = owned;
        value_release(old);
        return *this;
    }
    ~Ref() { value_release(v_); }

    Value* get() const { return v_; }
    operator Value*() const { return v_; }  // NOLINT: borrowed use in calls
    // Hands the reference to the caller (for returning a result).
    Value* release() { return std::exchange(v_, nullptr); }

private:
    Value* v_ = nullptr;
};

// Entry and exit of an application function: retains the parameters, pushes
// the function's name; on every exit releases them and pops. line() records
// the source line before a statement.
class FrameScope {
public:
    FrameScope(const char* source_file, const char* function_name, std::initializer_list<Value*> params = {})
        : file_(source_file), count_(0) {
        for (Value* p : params) {
            if (count_ < kMaxParams) {
                value_retain(p);
                params_[count_++] = p;
            }
        }
        frame_push(function_name);
    }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;
    ~FrameScope() {
        for (int i = 0; i < count_; ++i) value_release(params_[i]);
        frame_pop();
    }
    void line(int32_t n) const { frame_set_line(file_, n, nullptr); }

private:
    static constexpr int kMaxParams = 8;
    const char* file_;
    Value* params_[kMaxParams];
    int count_;
};

// A try statement's handler: pushed on entry, popped exactly once on every
// way out of the block. Errors never unwind in this runtime, so the catch
// path is never taken; the handler stack stays balanced all the same.
class TryScope {
public:
    TryScope() { try_push(buffer_); }
    TryScope(const TryScope&) = delete;
    TryScope& operator=(const TryScope&) = delete;
    ~TryScope() { try_pop(); }

private:
    alignas(16) unsigned char buffer_[512];
};

}  // namespace tarv
