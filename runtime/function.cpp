// Function values and calls.
#include "runtime/internal.h"

Value* value_function(Thunk code) {
    Value* v = value_alloc(VT_FUNCTION);
    v->payload.fn = code;
    return v;
}

// Keeps only the pointer, in the calling thread's state; the captures are neither copied nor
// retained here.
void closure_env_set(Value** captures, int32_t count) {
    ThreadState* ts = thread_state();
    ts->closure_captures = captures;
    ts->closure_capture_count = count;
}

// A null fn quietly gives the null value; anything else not callable, including a function whose
// code is null, is reported first and then gives null too.
Value* value_call(Value* fn, Value** args, int32_t argc) {
    if (!fn) return value_null();
    if (fn->type == VT_FUNCTION && fn->payload.fn) return fn->payload.fn(args, argc);
    if (fn->type == VT_CLOSURE && fn->payload.closure && fn->payload.closure->code) {
        const ClosureData* c = fn->payload.closure;
        // The code receives only args and argc, so its captures must be in the thread state before
        // it runs.
        closure_env_set(c->captures, c->capture_count);
        Value* result = c->code(args, argc);
        // Cleared, not restored: nested closure calls share one slot.
        closure_env_set(nullptr, 0);
        return result;
    }
    runtime_error("Cannot call non-function value");
    return value_null();
}
