// Small helpers for the runtime tests: texts of Values as std::string,
// owning references to fresh Values, and a fixture that checks that a test
// leaves no Value alive.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/handle.h"
#include "runtime/internal.h"
#include "runtime/runtime.h"

namespace tarv_test {

using tarv::Ref;

inline std::string take_text(char* text) {
    std::string out(text ? text : "");
    std::free(text);
    return out;
}

// The text of a string Value, which it releases.
inline std::string take_text(Value* v) {
    EXPECT_EQ(v->type, VT_STRING);
    std::string t(v->payload.s, text_length_of(v));
    value_release(v);
    return t;
}

inline std::string json_of(Value* v) { return take_text(value_to_json(v)); }
inline std::string display_of(Value* v) { return take_text(value_to_cstr(v)); }

inline Ref str(const std::string& s) { return Ref(value_string_n(s.data(), s.size())); }
inline Ref num(int64_t n) { return Ref(value_int(n)); }
inline Ref flt(double x) { return Ref(value_float(x)); }

// A list of the given Values (each retained by the list).
inline Ref list_of(std::initializer_list<Value*> items) {
    Ref l(list_new());
    for (Value* v : items) value_release(list_append(l, v));
    return l;
}

inline int32_t refcount(Value* v) { return v->refcount.load(); }

// Each test ends with as many live Values as it began with.
class NoLeakedValues : public testing::Test {
protected:
    void SetUp() override { live_ = runtime_live_values(); }
    void TearDown() override { EXPECT_EQ(runtime_live_values(), live_) << "Values leaked"; }
    int64_t live_ = 0;
};

}  // namespace tarv_test
