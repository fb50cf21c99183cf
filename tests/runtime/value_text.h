// Small helpers for the runtime tests: texts of Values as std::string and
// owning references to fresh Values.
#pragma once

#include <cstdlib>
#include <string>

#include "runtime/handle.h"
#include "runtime/runtime.h"

namespace tarv_test {

using tarv::Ref;

inline std::string take_text(char* text) {
    std::string out(text ? text : "");
    std::free(text);
    return out;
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

}  // namespace tarv_test
