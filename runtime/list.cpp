// Lists and indexing of strings, lists and dicts.
#include <cstdint>
#include <cstdlib>

#include "runtime/internal.h"

namespace {

constexpr int32_t kListInitialCapacity = 8;

// Marks an index that lies outside every container (a float too large for
// an integer, or NaN).
constexpr int64_t kIndexNowhere = INT64_MIN;

// An index Value as a C integer: a missing index is 0, a float is truncated
// toward zero, a bool is 1 or 0, a string is read like atoll, anything else 0.
int64_t index_of(Value* k) {
    if (!k) return 0;
    switch (k->type) {
        case VT_INT:
            return k->payload.i;
        case VT_FLOAT: {
            const double f = k->payload.f;
            // -2^63 <= f < 2^63 converts exactly after truncation.
            if (!(f >= -9223372036854775808.0 && f < 9223372036854775808.0)) return kIndexNowhere;
            return static_cast<int64_t>(f);
        }
        case VT_BOOL:
            return k->payload.b ? 1 : 0;
        case VT_STRING:
            // strtoll rather than atoll: the same digits, but a saturated
            // result instead of undefined behaviour on overflow.
            return k->payload.s ? std::strtoll(k->payload.s, nullptr, 10) : 0;
        default:
            return 0;
    }
}

// Resolves a possibly negative index against a length; -1 when out of range.
int64_t resolve(int64_t i, int64_t length) {
    if (i == kIndexNowhere) return -1;
    if (i < 0) i += length;
    if (i < 0 || i >= length) return -1;
    return i;
}

Value* string_byte_at(Value* s, int64_t i) {
    const int64_t at = resolve(i, static_cast<int64_t>(text_length_of(s)));
    if (at < 0) return value_null();
    return value_string_n(s->payload.s + at, 1);
}

Value* list_item_at(Value* l, int64_t i) {
    const ListData* data = l->payload.list;
    const int64_t at = resolve(i, data->count);
    if (at < 0) return value_null();
    Value* item = data->items[at];
    if (!item) return value_null();
    value_retain(item);
    return item;
}

}  // namespace

Value* list_new() {
    Value* v = value_alloc(VT_LIST);
    ListData* data = static_cast<ListData*>(rt_malloc(sizeof(ListData)));
    data->items = static_cast<Value**>(rt_malloc(sizeof(Value*) * kListInitialCapacity));
    data->count = 0;
    data->capacity = kListInitialCapacity;
    v->payload.list = data;
    return v;
}

Value* list_append(Value* list, Value* item) {
    if (!value_is_list(list)) return value_null();
    ListData* data = list->payload.list;
    if (data->count == data->capacity) {
        const int32_t cap = data->capacity * 2;
        data->items = static_cast<Value**>(rt_realloc(data->items, sizeof(Value*) * cap));
        data->capacity = cap;
    }
    value_retain(item);
    data->items[data->count++] = item;
    value_retain(list);
    return list;
}

Value* value_index_get(Value* c, Value* k) {
    if (!c) return value_null();
    switch (c->type) {
        case VT_DICT:
            return dict_get_or(c, k, nullptr);
        case VT_STRING:
            return string_byte_at(c, index_of(k));
        case VT_LIST:
            return list_item_at(c, index_of(k));
        default:
            return value_null();
    }
}

Value* value_index_get_at(Value* c, int64_t i) {
    if (!c) return value_null();
    if (c->type == VT_STRING) return string_byte_at(c, i);
    if (c->type == VT_LIST) return list_item_at(c, i);
    return value_null();
}

void value_index_set(Value* c, Value* k, Value* v) {
    if (!c) return;
    if (c->type == VT_DICT) {
        dict_set(c, k, v);
        return;
    }
    if (c->type != VT_LIST) return;
    ListData* data = c->payload.list;
    const int64_t at = resolve(index_of(k), data->count);
    if (at < 0) {
        runtime_error("List index out of bounds");
        return;
    }
    value_retain(v);
    Value* old = data->items[at];
    data->items[at] = v;
    value_release(old);
}
