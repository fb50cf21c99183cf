// Small helpers shared by the application's source files: making texts and
// dict members, and comparing Values, with the runtime's operations.
#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <utility>

#include "runtime/handle.h"
#include "runtime/runtime.h"

namespace app {

// The bytes of v's display text (all of them: a NUL byte does not end it).
inline std::string text_of(Value* v) {
    tarv::Ref s(value_to_string(v));
    const Value* t = s.get();
    return t->payload.s ? std::string(t->payload.s, string_length(s)) : std::string();
}

// A new string Value of a C text.
inline tarv::Ref text(const char* s) { return tarv::Ref(value_string(s)); }

// d[key] = v (the dict keeps its own reference to v).
inline void dset(Value* d, const char* key, Value* v) {
    tarv::Ref k(value_string(key));
    dict_set(d, k, v);
}

// d[key] as a new reference (null when absent).
inline tarv::Ref dget(Value* d, const char* key) {
    tarv::Ref k(value_string(key));
    return tarv::Ref(value_index_get(d, k));
}

// A new reply dict {"ok": ok}.
inline Value* reply_ok(bool ok) {
    tarv::Ref d(dict_new());
    tarv::Ref flag(value_bool(ok));
    dset(d, "ok", flag);
    return d.release();
}

// A new reply dict {"ok": false, "error": reason}: the call was refused.
inline Value* reply_refused(Value* reason) {
    tarv::Ref d(reply_ok(false));
    dset(d, "error", reason);
    return d.release();
}

// The language's == on two Values.
inline bool equals(Value* a, Value* b) {
    tarv::Ref r(value_eq(a, b));
    return value_truthy(r);
}

inline bool equals_text(Value* a, const char* s) {
    tarv::Ref t(value_string(s));
    return equals(a, t);
}

inline bool is_empty_text(Value* s) { return equals_text(s, ""); }

// script = script + literal text
inline void append_text(tarv::Ref& script, const char* s) {
    tarv::Ref t(value_string(s));
    script = value_add(script, t);
}

// The trimmed display text of v (a new reference).
inline Value* trimmed_text(Value* v) {
    tarv::Ref s(value_to_string(v));
    return string_trim(s);
}

// Line i of a list of lines, without its carriage returns and trimmed (a
// new reference).
inline Value* trimmed_line(Value* lines, int64_t i) {
    tarv::Ref line(value_index_get_at(lines, i));
    tarv::Ref s(value_to_string(line));
    tarv::Ref cr(value_string("\r"));
    tarv::Ref nothing(value_string(""));
    tarv::Ref no_cr(string_replace(s, cr, nothing));
    return string_trim(no_cr);
}

// Replaces global slots while the caller holds their group's lock; the old
// Values are released when this goes out of scope, after the lock is let
// go (declare it before the lock guard).
struct ReleasedAfterLock {
    Value* old[8];
    int n = 0;
    ReleasedAfterLock() = default;
    ReleasedAfterLock(const ReleasedAfterLock&) = delete;
    ReleasedAfterLock& operator=(const ReleasedAfterLock&) = delete;
    void swap(Value*& slot, Value* owned) {
        assert(n < 8 && "ReleasedAfterLock holds at most 8 slots");
        old[n++] = slot;
        slot = owned;
    }
    ~ReleasedAfterLock() {
        for (int i = 0; i < n; ++i) value_release(old[i]);
    }
};

// Runs an opener's command line for its status; true on exit code 0. A
// runtime error while running it counts as code 1.
inline bool ran_cleanly(Value* command) {
    tarv::Ref code(value_int(1));
    {
        tarv::TryScope attempt;
        code = shell_system(command);
    }
    return value_is_int(code) && value_as_i64(code) == 0;
}

// Trims text and, unless it is blank or accepted (when given) says no,
// runs the command line command_of makes of it: bool, the command ended
// with 0.
inline Value* run_trimmed(Value* text, Value* (*command_of)(Value*), bool (*accepted)(Value*) = nullptr) {
    tarv::Ref t(trimmed_text(text));
    if (is_empty_text(t) || (accepted && !accepted(t))) return value_bool(false);
    tarv::Ref command(command_of(t));
    return value_bool(ran_cleanly(command));
}

// Item i of the page's parsed arguments (a new reference), or an empty
// Ref when they are no list or hold fewer items.
inline tarv::Ref page_argument(Value* args, int64_t i) {
    if (!value_is_list(args)) return tarv::Ref();
    tarv::Ref count(value_len(args));
    if (i >= value_as_i64(count)) return tarv::Ref();
    return tarv::Ref(value_index_get_at(args, i));
}

// The integer value_to_int makes of v: a text's leading integer (0 when it
// has none), a number cut toward zero, true 1, anything else 0. It never
// fails, so callers need no fallback.
inline Value* int_of(Value* v) {
    tarv::FrameScope f("app/support.h", "int_of", {v});
    f.line(__LINE__);
    tarv::TryScope attempt;
    return value_to_int(v);
}

// Parameter i of a thunk's argument array, borrowed (null when missing).
inline Value* arg_or_null(Value** args, int32_t argc, int32_t i) {
    if (args && i < argc && args[i]) return args[i];
    return value_null();
}

template <class... Params>
constexpr size_t arity_of(Value* (*)(Params...)) {
    return sizeof...(Params);
}

template <class... Params, size_t... I>
Value* call_with_args(Value* (*fn)(Params...), [[maybe_unused]] Value** args, [[maybe_unused]] int32_t argc,
                      std::index_sequence<I...>) {
    return fn(arg_or_null(args, argc, static_cast<int32_t>(I))...);
}

// The native function of a function value: calls Fn with the arguments it
// takes, one by one, missing ones null.
template <auto Fn>
Value* thunk(Value** args, int32_t argc) {
    return call_with_args(Fn, args, argc, std::make_index_sequence<arity_of(Fn)>{});
}

}  // namespace app
