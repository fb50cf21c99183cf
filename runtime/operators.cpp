// Operators and truth values. Mismatched types never fail: they fall through
// to numeric readings of the operands.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/internal.h"

namespace {

// A string Value whose text pointer is null reads as empty, so strcmp and strstr below always get
// a valid pointer.
inline const char* text_of(const Value* v) { return v->payload.s ? v->payload.s : ""; }

// Signed overflow is undefined in C++, so the sum is taken on unsigned values and wraps modulo
// 2^64: INT64_MAX + 1 gives INT64_MIN.
inline int64_t wrap_add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t wrap_sub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
// INT64_MIN negates to itself, since 2^63 does not fit in an int64_t.
inline int64_t wrap_neg(int64_t a) { return static_cast<int64_t>(0 - static_cast<uint64_t>(a)); }

// '+' reads an operand that is neither string nor (in the int rows) a number
// of its own: int as is, bool 1 or 0, float as is, everything else 0.
inline int64_t add_as_integer(const Value* v) {
    if (v->type == VT_INT) return v->payload.i;
    if (v->type == VT_BOOL) return v->payload.b ? 1 : 0;
    return 0;
}
inline double add_as_double(const Value* v) {
    if (v->type == VT_INT) return static_cast<double>(v->payload.i);
    if (v->type == VT_FLOAT) return v->payload.f;
    if (v->type == VT_BOOL) return v->payload.b ? 1.0 : 0.0;
    return 0.0;
}
// '-', comparison and equality read strings as numbers too: value_as_double
// and value_as_i64.

Value* list_concat(Value* a, Value* b) {
    // The result is a new list that shares the items and holds its own reference to each; a and b
    // stay as they are, and may be the same list.
    const ListData* la = a->payload.list;
    const ListData* lb = b->payload.list;
    const int32_t n = la->count + lb->count;
    Value* out = list_new();
    ListData* lo = out->payload.list;
    // Room for all n items is made before the copy loops, which do not check capacity. Lengths 5
    // and 6 give n = 11, so 8 doubles once to 16; up to 8 items fit without a reallocation.
    if (n > lo->capacity) {
        int32_t cap = lo->capacity;
        while (cap < n) cap *= 2;
        lo->items = static_cast<Value**>(rt_realloc(lo->items, sizeof(Value*) * cap));
        lo->capacity = cap;
    }
    for (int32_t i = 0; i < la->count; ++i) {
        value_retain(la->items[i]);
        lo->items[i] = la->items[i];
    }
    for (int32_t i = 0; i < lb->count; ++i) {
        value_retain(lb->items[i]);
        lo->items[la->count + i] = lb->items[i];
    }
    lo->count = n;
    return out;
}

}  // namespace

// The order of the tests decides the result: plain numbers first, then strings, then two lists,
// and last the mixed pairs, where an operand without a numeric reading counts as 0.
Value* value_add(Value* a, Value* b) {
    // A missing operand makes the result null, but a Value of type VT_NULL goes on and counts as
    // 0: VT_NULL + 3 gives 3.
    if (!a || !b) return value_null();
    const uint32_t ta = a->type, tb = b->type;
    if (ta == VT_INT && tb == VT_INT) return value_int(wrap_add(a->payload.i, b->payload.i));
    if (ta == VT_FLOAT && tb == VT_FLOAT) return value_float(a->payload.f + b->payload.f);
    if (ta == VT_FLOAT && tb == VT_INT) {
        return value_float(a->payload.f + static_cast<double>(b->payload.i));
    }
    if (ta == VT_INT && tb == VT_FLOAT) {
        return value_float(static_cast<double>(a->payload.i) + b->payload.f);
    }
    // One string is enough to concatenate, so this must come before the numeric rows: 1 + "2" is
    // joined as text and does not give 3.
    if (ta == VT_STRING || tb == VT_STRING) return string_concat(a, b);
    if (ta == VT_LIST && tb == VT_LIST) return list_concat(a, b);
    // The other operand is neither number nor string here: 1.5 + true gives 2.5, and 1.5 + a list
    // gives 1.5.
    if (ta == VT_FLOAT) return value_float(a->payload.f + add_as_double(b));
    if (tb == VT_FLOAT) return value_float(add_as_double(a) + b->payload.f);
    // No float is left at this point: true + true gives the int 2.
    return value_int(wrap_add(add_as_integer(a), add_as_integer(b)));
}

Value* value_sub(Value* a, Value* b) {
    if (!a || !b) return value_null();
    const uint32_t ta = a->type, tb = b->type;
    if (ta == VT_INT && tb == VT_INT) return value_int(wrap_sub(a->payload.i, b->payload.i));
    // A single float operand makes the whole subtraction floating point; all other pairs are
    // subtracted as wrapping integers.
    if (ta == VT_FLOAT || tb == VT_FLOAT) return value_float(value_as_double(a) - value_as_double(b));
    return value_int(wrap_sub(value_as_i64(a), value_as_i64(b)));
}

Value* value_neg(Value* a) {
    if (!a) return value_null();
    switch (a->type) {
        case VT_INT:
            return value_int(wrap_neg(a->payload.i));
        case VT_FLOAT:
            return value_float(-a->payload.f);
        case VT_BOOL:
            return value_int(a->payload.b ? -1 : 0);
        case VT_STRING:
            return value_int(wrap_neg(value_as_i64(a)));
        default:
            return value_int(0);
    }
}

// The result is exactly -1, 0 or 1, and 0 when an operand is missing. Two strings compare byte by
// byte, so "10" sorts before "9"; a string against a number is compared as a number.
int value_compare(Value* a, Value* b) {
    if (!a || !b) return 0;
    if (a->type == VT_STRING && b->type == VT_STRING) {
        const int c = std::strcmp(text_of(a), text_of(b));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const double x = value_as_double(a), y = value_as_double(b);
    if (x < y) return -1;
    if (x > y) return 1;
    return 0;
}

static bool values_equal(Value* a, Value* b) {
    if (!a || !b) return !a && !b;
    // VT_NULL equals only VT_NULL. The test has to precede the numeric comparison, which would
    // otherwise read null as a number.
    if (a->type == VT_NULL || b->type == VT_NULL) return a->type == b->type;
    if (a->type == VT_BOOL && b->type == VT_BOOL) return a->payload.b == b->payload.b;
    if (a->type == VT_STRING && b->type == VT_STRING) {
        return std::strcmp(text_of(a), text_of(b)) == 0;
    }
    return value_as_double(a) == value_as_double(b);
}

Value* value_eq(Value* a, Value* b) { return value_bool(values_equal(a, b)); }
Value* value_ne(Value* a, Value* b) { return value_bool(!values_equal(a, b)); }
Value* value_lt(Value* a, Value* b) { return value_bool(value_compare(a, b) < 0); }
Value* value_le(Value* a, Value* b) { return value_bool(value_compare(a, b) <= 0); }
Value* value_gt(Value* a, Value* b) { return value_bool(value_compare(a, b) > 0); }
Value* value_ge(Value* a, Value* b) { return value_bool(value_compare(a, b) >= 0); }

bool value_truthy(Value* v) {
    if (!v) return false;
    switch (v->type) {
        case VT_NULL:
            return false;
        case VT_INT:
            return v->payload.i != 0;
        case VT_FLOAT:
            return v->payload.f != 0.0;  // NaN != 0.0 holds: NaN is true
        case VT_BOOL:
            return v->payload.b != 0;
        case VT_STRING:
            // Only emptiness counts, not the numeric reading: "0" is true.
            return v->payload.s && v->payload.s[0] != '\0';
        case VT_LIST:
            return v->payload.list && v->payload.list->count > 0;
        case VT_DICT:
            return v->payload.dict && v->payload.dict->count > 0;
        default:
            return true;
    }
}

Value* value_not(Value* v) { return value_bool(!value_truthy(v)); }

// The result is one of the operands, not a bool, with a reference added for the caller: 0 and 5
// gives 0, 3 and 5 gives 5.
Value* value_and(Value* a, Value* b) {
    if (!a) return nullptr;
    Value* r = value_truthy(a) ? b : a;
    value_retain(r);
    return r;
}

// A missing a counts as false, so b is returned; 0 or 5 gives 5, 3 or 5 gives 3.
Value* value_or(Value* a, Value* b) {
    Value* r = value_truthy(a) ? a : b;
    value_retain(r);
    return r;
}

Value* value_contains(Value* c, Value* x) {
    if (!c) return value_bool(false);
    if (c->type == VT_STRING) {
        if (!x || x->type != VT_STRING) return value_bool(false);
        // An empty x is found in every string, as strstr defines it.
        return value_bool(std::strstr(text_of(c), text_of(x)) != nullptr);
    }
    if (c->type == VT_LIST && c->payload.list) {
        const ListData* l = c->payload.list;
        for (int32_t i = 0; i < l->count; ++i) {
            // Items match by the same rules as value_eq, so a null item pointer matches a missing
            // x. The scan stops at the first match.
            if (values_equal(l->items[i], x)) return value_bool(true);
        }
    }
    return value_bool(false);
}
