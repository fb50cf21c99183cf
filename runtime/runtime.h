// The value runtime: reference-counted Values, strings, lists, dicts, call
// frames and error reports, function values, process services, operators and
// JSON text.
//
// Ownership convention (binding for every operation below, the GUI host and
// application code):
//   1. Arguments are borrowed. No operation consumes its arguments; whatever it
//      stores, it retains itself.
//   2. Every Value an operation returns belongs to the caller: a new Value with
//      refcount 1, or an existing Value on which value_retain was called.
//      Immortal Values (null, true, false, the integers -256..255, interned
//      short strings, cached decimal strings) are returned as they are, so a
//      caller may release every result without looking at it.
//   3. The caller releases each result exactly once when it is done with it.
//
// Out of memory: whenever an allocation of the runtime fails, it writes
// "Runtime Error: Out of memory\n" to standard error and ends the process with
// status 1. No operation returns a partial result.
//
// C texts returned by the runtime (value_to_cstr, value_to_json, json_quote,
// json_quote_for_script)
// are allocated with malloc; the caller frees them with free().
#pragma once

#include <sys/types.h>
#include <atomic>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Values and reference counting
// ---------------------------------------------------------------------------

enum ValueType : uint32_t {
    VT_NULL = 0,
    VT_INT = 1,
    VT_FLOAT = 2,
    VT_BOOL = 3,
    VT_STRING = 4,
    VT_LIST = 5,
    VT_DICT = 6,
    VT_FUNCTION = 7,
    VT_OBJECT = 8,
    VT_CLASS = 9,
    VT_CLOSURE = 10,
};

// refcount value that marks an immortal Value.
constexpr int32_t kImmortalRefcount = 2147483647;

struct Value;
struct ListData;
struct DictData;
struct ObjectData;
struct ClosureData;

// A thunk unpacks an argument array into an application function's
// parameters. Entries at or beyond argc must read as null.
using Thunk = Value* (*)(Value** args, int32_t argc);

// How a string Value's text is stored (see StringHeader in runtime/internal.h).
enum TextKind : uint32_t {
    TEXT_PLAIN = 0,          // malloc'd bytes + NUL, nothing else
    TEXT_HEADER_BACKED = 1,  // 32-byte StringHeader precedes the text
};

struct Value {
    uint32_t type;                  // ValueType tag
    std::atomic<int32_t> refcount;  // owners; kImmortalRefcount = immortal
    union Payload {
        int64_t i;             // VT_INT
        double f;              // VT_FLOAT
        uint8_t b;             // VT_BOOL: 1 true, 0 false
        char* s;               // VT_STRING: NUL-terminated text
        ListData* list;        // VT_LIST
        DictData* dict;        // VT_DICT
        Thunk fn;              // VT_FUNCTION
        ObjectData* object;    // VT_OBJECT
        void* cls;             // VT_CLASS (not interpreted)
        ClosureData* closure;  // VT_CLOSURE
        uint64_t raw;
    } payload;
    // Strings only: TextKind of payload.s. Carried with the Value so that the
    // runtime never reads outside a plain text's own allocation.
    uint32_t text_kind;
};

void value_retain(Value* v);
void value_release(Value* v);
void value_free(Value* v);  // only for a Value whose count just dropped to 0
Value* value_null();
Value* value_bool(bool b);
Value* value_int(int64_t n);
Value* value_float(double x);
void runtime_statics_init();
// Interned immortal string for len <= 12 bytes, or nullptr when refused
// (longer text, or no free or matching slot within the 8-slot probe window).
Value* string_intern(const char* bytes, size_t len, uint32_t hash);
[[noreturn]] void fatal_out_of_memory();

// FNV-1a 32-bit hash.
uint32_t fnv1a(const char* bytes, size_t len);

// Number of heap Values alive (allocated and not yet freed). Immortal and
// static Values are not counted. For tests.
int64_t runtime_live_values();

// ---------------------------------------------------------------------------
// Strings and text conversion
// ---------------------------------------------------------------------------

Value* value_string(const char* text);                 // nullptr = ""
Value* value_string_n(const char* bytes, size_t len);  // same rules, explicit length
Value* value_string_adopt(char* text);                 // plain malloc'd text, no copy
char* text_block_alloc(const char* source, size_t len, size_t capacity, uint32_t hash, bool hash_supplied);
Value* string_concat(Value* a, Value* b);
char* value_to_cstr(Value* v);  // display text, caller frees
Value* value_to_string(Value* v);
Value* value_to_int(Value* v);
int64_t value_as_i64(Value* v);
double value_as_double(Value* v);
Value* value_type_name(Value* v);
Value* value_len(Value* v);
// Byte length of a string Value's text (header length when header-backed);
// 0 for anything else.
size_t string_length(Value* s);

Value* string_lower(Value* s);
Value* string_upper(Value* s);
Value* string_replace(Value* s, Value* old_text, Value* new_text);
Value* string_split(Value* s, Value* sep);
Value* string_join(Value* list, Value* sep);
Value* string_starts_with(Value* s, Value* prefix);
Value* string_substr(Value* s, Value* start, Value* count);
Value* string_trim(Value* s);
Value* char_from_code(Value* code);
Value* first_char_code(Value* s);
Value* path_extension(Value* s);
Value* path_basename(Value* s);

// ---------------------------------------------------------------------------
// Lists and dicts
// ---------------------------------------------------------------------------

Value* list_new();
Value* list_append(Value* list, Value* item);  // returns list retained
Value* value_index_get(Value* c, Value* k);
Value* value_index_get_at(Value* c, int64_t i);
void value_index_set(Value* c, Value* k, Value* v);
Value* dict_new();
void dict_set(Value* d, Value* k, Value* v);
Value* dict_get_or(Value* d, Value* k, Value* dflt);  // dflt may be nullptr
Value* dict_has(Value* d, Value* k);                  // true/false singleton
bool value_is_dict(Value* v);
bool value_is_list(Value* v);
bool value_is_string(Value* v);
bool value_is_int(Value* v);
bool value_is_float(Value* v);

// ---------------------------------------------------------------------------
// Call frames, runtime errors, try handlers, per-thread state
// ---------------------------------------------------------------------------

// The one process-wide record of where execution is. Written by every thread
// without a lock; each field is an atomic with relaxed order, so concurrent
// writers do not race and the last writer wins.
struct CallFrame {
    std::atomic<int32_t> depth;
    std::atomic<const char*> function_name;
    std::atomic<const char*> source_file;
    std::atomic<int32_t> line;
};
CallFrame* call_frame();

void frame_push(const char* function_name);
void frame_pop();
void frame_set_line(const char* source_file, int32_t line, const char* function_name);
void runtime_error(const char* message);
int try_push(void* jump_buffer);
void try_pop();
Value* error_current();

struct TryHandler {
    void* jump_buffer;
    uint8_t active;
};

struct Coroutine;  // scheduler/scheduler.h

// One per operating-system thread (thread-local), zero-filled at thread start
// except worker_index (-1). Fibers of one worker share the worker's state.
struct ThreadState {
    Value* current_error;
    Value** closure_captures;
    int32_t closure_capture_count;
    TryHandler* try_items;  // innermost handler last
    int32_t try_count;
    int32_t try_capacity;
    Coroutine* current_coroutine;
    void* worker_fiber;
    int32_t worker_index;
};
ThreadState* thread_state();

// ---------------------------------------------------------------------------
// Function values and calls
// ---------------------------------------------------------------------------

struct ClosureData {
    Thunk code;
    Value** captures;  // the closure owns one reference to each
    int32_t capture_count;
};

Value* value_function(Thunk code);
Value* value_call(Value* fn, Value** args, int32_t argc);
void closure_env_set(Value** captures, int32_t count);

// ---------------------------------------------------------------------------
// Built-in services
// ---------------------------------------------------------------------------

void runtime_init(int32_t argc, char** argv);
Value* exec_capture(Value* cmd);
Value* shell_system(Value* cmd);
void sleep_ms(Value* duration);
Value* time_now_ms();
[[noreturn]] void runtime_exit(Value* status);

// A capture that another thread can end early: exec_cancel kills the
// capture's whole process tree at once (or, when called before the child
// exists, stops it from being started). An ExecCancel is used for one
// capture only.
struct ExecCancel {
    std::atomic<bool> cancelled{false};
    // The running capture as the platform knows it (its process group on
    // Linux, its job object on Windows): 0 before it starts, -1 once it
    // has ended.
    std::atomic<intptr_t> child{0};
};
// How a captured command ended.
struct ExecOutcome {
    bool started = false;    // a shell (or the program of a plain line) was started
    bool cancelled = false;  // exec_cancel cut it short
    int exit_code = -1;      // its exit status; -1 when it did not exit
    int signal = 0;          // the signal that ended it, or 0
};
// exec_capture (through the system's command interpreter, standard output
// captured) that can be cancelled (cancel may be null) and tells how the
// command ended (outcome may be null). The result is what the command wrote
// before it ended. Captures still running when the program ends are killed.
Value* exec_capture_with(Value* cmd, ExecCancel* cancel, ExecOutcome* outcome);
void exec_cancel(ExecCancel* cancel);

// ---------------------------------------------------------------------------
// Operators and truth values
// ---------------------------------------------------------------------------

Value* value_add(Value* a, Value* b);
Value* value_sub(Value* a, Value* b);
Value* value_neg(Value* a);
int value_compare(Value* a, Value* b);
Value* value_eq(Value* a, Value* b);
Value* value_ne(Value* a, Value* b);
Value* value_lt(Value* a, Value* b);
Value* value_le(Value* a, Value* b);
Value* value_gt(Value* a, Value* b);
Value* value_ge(Value* a, Value* b);
bool value_truthy(Value* v);
Value* value_not(Value* v);
Value* value_and(Value* a, Value* b);
Value* value_or(Value* a, Value* b);
Value* value_contains(Value* c, Value* x);

// ---------------------------------------------------------------------------
// JSON text
// ---------------------------------------------------------------------------

// Nesting deeper than this reads as null from that level on.
constexpr int kJsonMaxDepth = 256;

char* value_to_json(Value* v);
char* json_quote(const char* text);
// The n bytes of text as a JSON string that a script may hold: every
// control byte escaped (\b \f \n \r \t, the others and NUL as \u00XX),
// " and \\ escaped, U+2028 and U+2029 written as \u2028 and \u2029, every
// other byte as it is (whether they are UTF-8 is the caller's concern).
char* json_quote_for_script(const char* text, size_t n);
Value* json_stringify(Value* v);
Value* json_parse(Value* s);
