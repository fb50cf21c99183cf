// Fuzzes the JSON reader and writer.
//
// Property: reading a text, writing it, reading the result again and writing
// that gives the same Value again:
//   - every scalar writes the same text both times (a float that prints as
//     an integer may come back as an int with the same text);
//   - lists hold the same items in the same order;
//   - dicts hold the same keys with the same values. Their order may differ:
//     slot order depends on the insertion history (a key set again can grow
//     a table early; keys that wrap around the end of the table trade
//     places when inserted in slot order), so when no dict is involved the
//     two written texts must be identical byte for byte.
// Texts holding floats the writer cannot express in JSON (inf, nan, -0) are
// exempt: those print as the C library prints them and read back as
// something else.
// Every input must also leave no heap Value behind.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/internal.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& a, const std::string& b) {
    std::fprintf(stderr, "json_fuzz: %s\n  first:  %.300s\n  second: %.300s\n", what, a.c_str(), b.c_str());
    std::abort();
}

std::string json_text(Value* v) {
    char* t = value_to_json(v);
    std::string s(t);
    std::free(t);
    return s;
}

bool exempt_float(Value* v) {
    return v && v->type == VT_FLOAT &&
           (!std::isfinite(v->payload.f) || (v->payload.f == 0.0 && std::signbit(v->payload.f)));
}

bool holds_exempt_float(Value* v) {
    if (exempt_float(v)) return true;
    if (!v) return false;
    if (v->type == VT_LIST) {
        const ListData* l = v->payload.list;
        for (int32_t i = 0; i < l->count; ++i) {
            if (holds_exempt_float(l->items[i])) return true;
        }
    } else if (v->type == VT_DICT) {
        bool found = false;
        dict_for_each_slot(v->payload.dict, [&](DictSlot& s) { found = found || holds_exempt_float(s.value); });
        return found;
    }
    return false;
}

// Whether a and b are the same Value in the sense above; sets *has_dict
// when a dict was compared.
bool same_value(Value* a, Value* b, bool* has_dict) {
    if (!a || !b) return !a && !b;
    if (a->type == VT_LIST) {
        if (b->type != VT_LIST) return false;
        const ListData* la = a->payload.list;
        const ListData* lb = b->payload.list;
        if (la->count != lb->count) return false;
        for (int32_t i = 0; i < la->count; ++i) {
            if (!same_value(la->items[i], lb->items[i], has_dict)) return false;
        }
        return true;
    }
    if (a->type == VT_DICT) {
        *has_dict = true;
        if (b->type != VT_DICT) return false;
        const DictData* da = a->payload.dict;
        if (da->count != b->payload.dict->count) return false;
        bool ok = true;
        dict_for_each_slot(da, [&](DictSlot& s) {
            if (!ok) return;
            Value* key = value_string(s.key);
            Value* other = dict_get_or(b, key, nullptr);
            const bool found = dict_has(b, key) == value_bool(true);
            ok = found && same_value(s.value, other, has_dict);
            value_release(other);
            value_release(key);
        });
        return ok;
    }
    if (b->type == VT_LIST || b->type == VT_DICT) return false;
    return json_text(a) == json_text(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    runtime_statics_init();
    const int64_t live_before = runtime_live_values();
    {
        Value* input = value_string_n(reinterpret_cast<const char*>(data), size);
        Value* first = json_parse(input);
        Value* first_text = json_stringify(first);
        Value* second = json_parse(first_text);
        Value* second_text = json_stringify(second);

        const std::string t1(first_text->payload.s), t2(second_text->payload.s);
        if (json_text(first) != t1) fail("json_stringify differs from value_to_json", json_text(first), t1);
        // A text holding an inexpressible float reads back differently (the
        // reader stops at "inf"); only the leak check applies to it.
        if (!holds_exempt_float(first)) {
            bool has_dict = false;
            if (!same_value(first, second, &has_dict)) fail("value changed on a round trip", t1, t2);
            if (!has_dict && t1 != t2) fail("text changed on a round trip", t1, t2);
        }

        value_release(second_text);
        value_release(second);
        value_release(first_text);
        value_release(first);
        value_release(input);
    }
    if (runtime_live_values() != live_before) {
        std::fprintf(stderr, "json_fuzz: %lld heap Values leaked\n",
                     static_cast<long long>(runtime_live_values() - live_before));
        std::abort();
    }
    return 0;
}
