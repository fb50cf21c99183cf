// Value records, reference counting, allocation, the static singletons and
// the small-integer cache.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runtime/dict_table.h"
#include "runtime/internal.h"

// ---------------------------------------------------------------------------
// Allocation
// ---------------------------------------------------------------------------

[[noreturn]] void fatal_out_of_memory() {
    static const char kMessage[] = "Runtime Error: Out of memory\n";
    // Not through stdio: nothing here may allocate.
    write_standard_error(kMessage, sizeof(kMessage) - 1);
    // _exit: other threads keep running, so static destructors must not run
    // underneath them.
    std::_Exit(1);
}

void* rt_malloc(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) fatal_out_of_memory();
    return p;
}

void* rt_calloc(size_t count, size_t size) {
    if (count == 0 || size == 0) count = size = 1;
    void* p = std::calloc(count, size);
    if (!p) fatal_out_of_memory();
    return p;
}

void* rt_realloc(void* p, size_t n) {
    void* q = std::realloc(p, n ? n : 1);
    if (!q) fatal_out_of_memory();
    return q;
}

char* rt_strndup(const char* s, size_t n) {
    char* out = static_cast<char*>(rt_malloc(n + 1));
    if (n) std::memcpy(out, s, n);
    out[n] = '\0';
    return out;
}

uint32_t fnv1a(const char* bytes, size_t len) { return fnv1a_inline(bytes, len); }

// ---------------------------------------------------------------------------
// Live-Value counter (tests only)
// ---------------------------------------------------------------------------

#ifdef TARV_LIVE_COUNT
static std::atomic<int64_t> g_live_values{0};
#endif

int64_t runtime_live_values() {
#ifdef TARV_LIVE_COUNT
    return g_live_values.load(std::memory_order_relaxed);
#else
    return -1;
#endif
}

Value* value_alloc(uint32_t type) {
    Value* v = static_cast<Value*>(rt_calloc(1, sizeof(Value)));
    v->type = type;
    v->refcount.store(1, std::memory_order_relaxed);
#ifdef TARV_LIVE_COUNT
    g_live_values.fetch_add(1, std::memory_order_relaxed);
#endif
    return v;
}

void value_record_free(Value* v) {
#ifdef TARV_LIVE_COUNT
    g_live_values.fetch_sub(1, std::memory_order_relaxed);
#endif
    std::free(v);
}

// ---------------------------------------------------------------------------
// Singletons and caches
// ---------------------------------------------------------------------------

namespace {

Value g_null{VT_NULL, kImmortalRefcount, {.raw = 0}, 0};
// Payload bytes fixed at compile time: no thread ever writes them, so reading
// them needs no synchronisation.
Value g_true{VT_BOOL, kImmortalRefcount, {.b = 1}, 0};
Value g_false{VT_BOOL, kImmortalRefcount, {.raw = 0}, 0};

constexpr int kSmallIntMin = -256;
constexpr int kSmallIntCount = 512;
Value g_small_ints[kSmallIntCount];

constexpr int kIntTextCount = 100000;
char g_int_text[kIntTextCount][8];

std::atomic<bool> g_statics_done{false};
std::mutex g_statics_lock;

// The table is written a block at a time, at the first look into the block:
// a command line that prints a few numbers must not fill (and fault in) all
// 800 KB of it, which cost about 0.7 ms of a 4 ms search.
constexpr int kIntTextBlock = 1000;
std::once_flag g_int_text_once[kIntTextCount / kIntTextBlock];

// Counting up in decimal from the block's first text (snprintf for each
// would cost 35 ns a number).
void build_int_text_block(int block) {
    const int first = block * kIntTextBlock;
    char digits[8] = {};
    int length = std::snprintf(digits, sizeof digits, "%d", first);
    for (int n = first; n < first + kIntTextBlock; ++n) {
        std::memcpy(g_int_text[n], digits, sizeof digits);
        int at = length - 1;
        while (at >= 0 && digits[at] == '9') digits[at--] = '0';
        if (at >= 0) {
            ++digits[at];
        } else {
            std::memmove(digits + 1, digits, static_cast<size_t>(length));
            digits[0] = '1';
            digits[++length] = '\0';
        }
    }
}

inline bool is_static_value(const Value* v) {
    return v == &g_null || v == &g_true || v == &g_false ||
           (v >= &g_small_ints[0] && v < &g_small_ints[kSmallIntCount]);
}

}  // namespace

void runtime_statics_init() {
    if (g_statics_done.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(g_statics_lock);
    if (!g_statics_done.load(std::memory_order_relaxed)) {
        for (int i = 0; i < kSmallIntCount; ++i) {
            Value& v = g_small_ints[i];
            v.type = VT_INT;
            v.refcount.store(kImmortalRefcount, std::memory_order_relaxed);
            v.payload.i = i + kSmallIntMin;
            v.text_kind = 0;
        }
        // Release store: a thread that sees the flag (acquire load above) also
        // sees every cache entry and table text written before it.
        g_statics_done.store(true, std::memory_order_release);
    }
}

const char* small_int_text(int64_t n) {
    if (n < 0 || n >= kIntTextCount) return nullptr;
    const int block = static_cast<int>(n / kIntTextBlock);
    std::call_once(g_int_text_once[block], build_int_text_block, block);
    return g_int_text[n];
}

Value* value_null() { return &g_null; }

Value* value_bool(bool b) {
    runtime_statics_init();
    return b ? &g_true : &g_false;
}

Value* value_int(int64_t n) {
    if (n >= kSmallIntMin && n < kSmallIntMin + kSmallIntCount) {
        runtime_statics_init();
        return &g_small_ints[n - kSmallIntMin];
    }
    Value* v = value_alloc(VT_INT);
    v->payload.i = n;
    return v;
}

Value* value_float(double x) {
    Value* v = value_alloc(VT_FLOAT);
    v->payload.f = x;
    return v;
}

// ---------------------------------------------------------------------------
// Reference counting
// ---------------------------------------------------------------------------

void value_retain(Value* v) {
    if (!v) return;
    // Plain (relaxed) read for the range test: immortal and dead Values are
    // left alone without any atomic read-modify-write.
    const int32_t rc = v->refcount.load(std::memory_order_relaxed);
    if (rc == kImmortalRefcount || rc <= 0) return;
    v->refcount.fetch_add(1, std::memory_order_relaxed);
}

void value_release(Value* v) {
    if (!v) return;
    const int32_t rc = v->refcount.load(std::memory_order_relaxed);
    if (rc == kImmortalRefcount || rc <= 0) return;
    const int32_t before = v->refcount.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) {
        value_free(v);
    } else if (before <= 0) {
        // Already dead: undo, never drive the count further down.
        v->refcount.fetch_add(1, std::memory_order_relaxed);
    }
}

static void free_text(Value* v) {
    char* s = v->payload.s;
    if (!s) return;
    if (v->text_kind == TEXT_HEADER_BACKED) {
        std::free(text_header(s));
    } else {
        std::free(s);
    }
}

void value_free(Value* v) {
    if (!v || is_static_value(v)) return;
    switch (v->type) {
        case VT_STRING:
            free_text(v);
            break;
        case VT_LIST: {
            ListData* l = v->payload.list;
            if (l) {
                for (int32_t i = 0; i < l->count; ++i) value_release(l->items[i]);
                std::free(l->items);
                std::free(l);
            }
            break;
        }
        case VT_DICT:
            if (v->payload.dict) dict_data_free(v->payload.dict);
            break;
        case VT_OBJECT: {
            ObjectData* o = v->payload.object;
            if (o) {
                if (o->fields) dict_data_free(o->fields);
                std::free(o);
            }
            break;
        }
        case VT_CLOSURE: {
            ClosureData* c = v->payload.closure;
            if (c) {
                for (int32_t i = 0; i < c->capture_count; ++i) value_release(c->captures[i]);
                std::free(c->captures);
                std::free(c);
            }
            break;
        }
        case VT_BOOL:
            // Only the two singletons are bools; a heap bool record is never
            // made by the runtime, and nothing is freed for one.
            return;
        default:
            break;
    }
    value_record_free(v);
}
