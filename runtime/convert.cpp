// Display text of every Value, decimal strings, numeric conversions, type
// names and lengths.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/internal.h"

// ---------------------------------------------------------------------------
// Display text
// ---------------------------------------------------------------------------

void display_text_append(TextBuffer& out, Value* v) {
    // A null pointer reads the same as VT_NULL, which also covers null list items and dict values
    // reached through the recursion below.
    if (!v) {
        out.append("null", 4);
        return;
    }
    char buf[64];
    switch (v->type) {
        case VT_NULL:
            out.append("null", 4);
            return;
        case VT_INT: {
            // small_int_text returns null for integers it has no ready text for; those are
            // formatted into buf, where the longest, 20 characters with the sign, fits easily.
            if (const char* t = small_int_text(v->payload.i)) {
                out.append(t);
            } else {
                const int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v->payload.i));
                out.append(buf, static_cast<size_t>(n));
            }
            return;
        }
        case VT_FLOAT: {
            // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 gives 0.3. A whole
            // number loses its point, so 2.0 gives 2.
            const int n = std::snprintf(buf, sizeof buf, "%.15g", v->payload.f);
            out.append(buf, static_cast<size_t>(n));
            return;
        }
        case VT_BOOL:
            if (v->payload.b) {
                out.append("true", 4);
            } else {
                out.append("false", 5);
            }
            return;
        case VT_STRING:
            // Texts go in without quotes or escapes, inside containers too: a list of the text a
            // and the number 1 gives [a, 1].
            if (v->payload.s) out.append(v->payload.s, text_length_of(v));
            return;
        case VT_LIST: {
            out.push('[');
            const ListData* l = v->payload.list;
            // The test of l makes a list without data come out as [].
            for (int32_t i = 0; l && i < l->count; ++i) {
                if (i) out.append(", ", 2);
                display_text_append(out, l->items[i]);
            }
            out.push(']');
            return;
        }
        case VT_DICT: {
            out.push('{');
            if (const DictData* d = v->payload.dict) {
                bool first = true;
                // Pairs follow slot order, not insertion order. Keys are quoted but not escaped,
                // while text values stay bare, as in {"k": v}.
                dict_for_each_slot(d, [&](const DictSlot& slot) {
                    if (!first) out.append(", ", 2);
                    first = false;
                    out.push('"');
                    out.append(slot.key ? slot.key : "");
                    out.append("\": ", 3);
                    display_text_append(out, slot.value);
                });
            }
            out.push('}');
            return;
        }
        case VT_FUNCTION: {
            const int n = std::snprintf(buf, sizeof buf, "<function at %p>", reinterpret_cast<void*>(v->payload.fn));
            out.append(buf, static_cast<size_t>(n));
            return;
        }
        case VT_OBJECT: {
            const int n = std::snprintf(buf, sizeof buf, "<object at %p>", static_cast<void*>(v));
            out.append(buf, static_cast<size_t>(n));
            return;
        }
        default:
            out.append("<unknown>", 9);
            return;
    }
}

// The caller owns the returned text: value_to_string passes it on to value_string_adopt, and
// dict_key_text keeps it as owned_text for a later free.
char* value_to_cstr(Value* v) {
    TextBuffer out;
    display_text_append(out, v);
    return out.take();
}

// ---------------------------------------------------------------------------
// Decimal string cache
// ---------------------------------------------------------------------------

namespace {

constexpr int64_t kDecimalCacheSize = 100000;
// Static storage starts out zeroed, so a null slot means that number's Value has not been made
// yet. Slot n holds the text of n.
std::atomic<Value*> g_decimal_cache[kDecimalCacheSize];

// Requires an n for which small_int_text has a text, since the result goes to strlen unchecked;
// the cache therefore depends on that table covering 0 to 99999.
Value* make_decimal_string(int64_t n) {
    const char* text = small_int_text(n);
    const size_t len = std::strlen(text);
    // Immortal and never freed: not counted as a live heap Value.
    Value* v = static_cast<Value*>(rt_calloc(1, sizeof(Value)));
    v->type = VT_STRING;
    // Every caller shares this Value, so ordinary retains and releases must not end its life.
    // Relaxed order is enough because no other thread can see it before the exchange in
    // cached_decimal_string publishes it.
    v->refcount.store(kImmortalRefcount, std::memory_order_relaxed);
    v->text_kind = TEXT_HEADER_BACKED;
    v->payload.s = text_block_alloc(text, len, len, 0, false);
    return v;
}

// Expects 0 <= n < kDecimalCacheSize, which value_to_string checks. The acquire load pairs with
// the releasing exchange below, so a thread that sees the pointer also sees the filled-in Value.
Value* cached_decimal_string(int64_t n) {
    std::atomic<Value*>& slot = g_decimal_cache[n];
    Value* v = slot.load(std::memory_order_acquire);
    if (v) return v;
    Value* fresh = make_decimal_string(n);
    // Threads may build the same number at once, but one exchange wins. On failure v receives the
    // winner's pointer, so all callers end up with the same Value.
    if (slot.compare_exchange_strong(v, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) {
        return fresh;
    }
    // Another thread published first: keep its Value, drop ours.
    std::free(text_header(fresh->payload.s));
    std::free(fresh);
    return v;
}

// Truncation toward zero that stays defined for NaN and out-of-range values.
int64_t double_to_i64(double x) {
    if (std::isnan(x)) return 0;
    // The literal rounds to 2^63 as a double, one past INT64_MAX, so >= catches the first value
    // the cast cannot hold. Thus 1e300 gives INT64_MAX, while -2.7 reaches the cast and gives -2.
    if (x >= 9223372036854775807.0) return INT64_MAX;
    if (x <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(x);
}

// Parsing stops at the first character that does not fit: "12abc" gives 12, "3.9" gives 3 and
// "abc" gives 0. Numbers out of range saturate at the int64_t limits.
int64_t text_to_i64(const char* s) { return s ? std::strtoll(s, nullptr, 10) : 0; }

}  // namespace

// Integers from 0 to 99999 return the shared cached Value; everything else, negative integers
// included, gets a new string that adopts the display text.
Value* value_to_string(Value* v) {
    if (v && v->type == VT_INT && v->payload.i >= 0 && v->payload.i < kDecimalCacheSize) {
        return cached_decimal_string(v->payload.i);
    }
    return value_string_adopt(value_to_cstr(v));
}

// ---------------------------------------------------------------------------
// Numbers, names, lengths
// ---------------------------------------------------------------------------

int64_t value_as_i64(Value* v) {
    if (!v) return 0;
    switch (v->type) {
        case VT_INT:
            return v->payload.i;
        case VT_FLOAT:
            return double_to_i64(v->payload.f);
        case VT_BOOL:
            return v->payload.b ? 1 : 0;
        case VT_STRING:
            return text_to_i64(v->payload.s);
        // Null, lists, dicts, functions and objects have no numeric reading and count as 0.
        default:
            return 0;
    }
}

Value* value_to_int(Value* v) { return value_int(value_as_i64(v)); }

double value_as_double(Value* v) {
    if (!v) return 0.0;
    switch (v->type) {
        case VT_INT:
            // Integers beyond 2^53 in magnitude may round to a neighbouring double.
            return static_cast<double>(v->payload.i);
        case VT_FLOAT:
            return v->payload.f;
        case VT_BOOL:
            return v->payload.b ? 1.0 : 0.0;
        case VT_STRING:
            // Fractions and exponents are understood here, unlike in text_to_i64: "1e3" gives 1000
            // here but 1 there.
            return v->payload.s ? std::strtod(v->payload.s, nullptr) : 0.0;
        default:
            return 0.0;
    }
}

Value* value_type_name(Value* v) {
    // Indexed by the type tag, so the order must match the numeric values of the VT_ constants;
    // tags past the end give "unknown".
    static const char* const kNames[] = {"null", "int",  "float",    "bool",   "string",
                                         "list", "dict", "function", "object", "class"};
    if (!v) return value_string("null");
    if (v->type < sizeof(kNames) / sizeof(kNames[0])) return value_string(kNames[v->type]);
    return value_string("unknown");
}

Value* value_len(Value* v) {
    if (!v) return value_int(0);
    switch (v->type) {
        case VT_STRING: {
            if (!v->payload.s) return value_int(0);
            // Bytes up to the first NUL, never past the text's own length.
            const size_t len = text_length_of(v);
            // The search is bounded by len, so it never relies on a terminator. A stored length of
            // 5 with a NUL at index 2 gives 2.
            const void* nul = std::memchr(v->payload.s, '\0', len);
            const size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - v->payload.s) : len;
            return value_int(static_cast<int64_t>(n));
        }
        case VT_LIST:
            // Containers report their number of entries, and 0 when they have no data.
            return value_int(v->payload.list ? v->payload.list->count : 0);
        case VT_DICT:
            return value_int(v->payload.dict ? v->payload.dict->count : 0);
        default:
            return value_int(0);
    }
}
