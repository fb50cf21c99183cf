// Runtime values for tests, built from C++ literals. Every Value* handed in
// is taken over.
#pragma once

#include <initializer_list>
#include <utility>

#include "runtime/handle.h"
#include "runtime/runtime.h"

namespace test_values {

// A dict of (key, value) pairs, in order.
inline tarv::Ref dict_of(std::initializer_list<std::pair<const char*, Value*>> members) {
    tarv::Ref d(dict_new());
    for (const auto& [key, value] : members) {
        tarv::Ref k(value_string(key));
        tarv::Ref v(value);
        dict_set(d, k, v);
    }
    return d;
}

// A list of the items, in order.
inline tarv::Ref list_of(std::initializer_list<Value*> items) {
    tarv::Ref l(list_new());
    for (Value* item : items) {
        tarv::Ref owned(item);
        tarv::Ref(list_append(l, owned));
    }
    return l;
}

// A tray menu: one [label, id] entry a label, every id the same.
inline tarv::Ref menu_of(std::initializer_list<const char*> labels, const char* id) {
    tarv::Ref items(list_new());
    for (const char* label : labels) {
        tarv::Ref entry = list_of({value_string(label), value_string(id)});
        tarv::Ref(list_append(items, entry));
    }
    return items;
}

}  // namespace test_values
