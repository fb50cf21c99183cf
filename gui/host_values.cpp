// The parts of the host's pure logic that read runtime Values.
#include "gui/host_core.h"
#include "runtime/handle.h"

namespace tarv::gui {

namespace {

Ref option(Value* dict, const char* key) {
    Ref k(value_string(key));
    return Ref(dict_get_or(dict, k, nullptr));
}

// Presence is tested apart from the value, so a key that is present but falsy still overrides a
// true default: resizable set to false gives false, a missing one gives true.
bool flag(Value* dict, const char* key, bool dflt) {
    Ref k(value_string(key));
    Ref has(dict_has(dict, k));
    if (!value_truthy(has)) return dflt;
    Ref v(dict_get_or(dict, k, nullptr));
    return value_truthy(v);
}

}  // namespace

int64_t window_side(Value* side, int64_t fallback) {
    return (side && value_is_int(side)) ? value_as_i64(side) : fallback;
}

WindowOptions window_options_from(Value* options) {
    WindowOptions o;
    if (!options || !value_is_dict(options)) return o;
    o.given = true;
    o.frameless = flag(options, "frameless", false);
    o.transparent = flag(options, "transparent", false);
    o.topmost = flag(options, "topmost", false);
    o.resizable = flag(options, "resizable", true);
    o.center = flag(options, "center", true);
    o.click_through = flag(options, "clickThrough", false);
    o.devtools = flag(options, "devtools", false);
    // A value that is not an int leaves the optional empty, which keeps "not given" distinct from
    // 0.
    if (Ref x = option(options, "x"); value_is_int(x)) o.x = value_as_i64(x);
    if (Ref y = option(options, "y"); value_is_int(y)) o.y = value_as_i64(y);
    Ref alpha = option(options, "alpha");
    // The type picks the scale: int 1 stays 1, while float 1.0 becomes 255 and 0.5 becomes 127.
    std::optional<int> a;
    if (value_is_int(alpha)) {
        a = alpha_from_int(value_as_i64(alpha));
    } else if (value_is_float(alpha)) {
        a = alpha_from_float(value_as_double(alpha));
    }
    if (a) o.alpha = *a;
    if (Ref parent = option(options, "parent"); value_is_int(parent)) {
        // The range is checked in 64 bits before narrowing; 4294967297 would otherwise turn into
        // window id 1.
        const int64_t p = value_as_i64(parent);
        o.parent_id = (p > 0 && p <= INT32_MAX) ? static_cast<int32_t>(p) : 0;
    }
    // Runs after the flags are read, so it overrides even an explicit frameless of false.
    if (o.transparent) o.frameless = true;
    return o;
}

std::optional<std::vector<MenuEntry>> menu_entries_from(Value* items) {
    // An empty list is still a list and gives an empty vector, not nullopt.
    if (!items || !value_is_list(items)) return std::nullopt;
    std::vector<MenuEntry> entries;
    Ref count_value(value_len(items));
    const int64_t count = value_as_i64(count_value);
    for (int64_t i = 0; i < count; ++i) {
        Ref item(value_index_get_at(items, i));
        if (!value_is_list(item)) continue;
        Ref n(value_len(item));
        // The second element only has to exist; its value is not read here.
        if (value_as_i64(n) < 2) continue;
        Ref label(value_index_get_at(item, 0));
        if (!value_is_string(label)) continue;
        MenuEntry e;
        // Built from the list position, not from entries.size(): if element 1 is skipped, elements
        // 0 and 2 get 1000 and 1002.
        e.id = kMenuFirstId + static_cast<int>(i);
        e.label.assign(label.get()->payload.s, string_length(label));
        e.separator = e.label == "-";
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace tarv::gui
