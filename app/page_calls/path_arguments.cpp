#include "app/page_calls/path_arguments.h"

#include <string>

#include "app/support.h"
#include "scheduler/scheduler.h"
#include "text/command_text.h"

namespace app {

namespace {

using tarv::Ref;

constexpr const char* kArgumentsNotList = "参数无效：应为参数列表。";
constexpr const char* kPathNotText = "路径无效：应为一段文字。";
constexpr const char* kPathNotAbsolute = "路径无效：必须是完整路径（绝对路径）。";
constexpr const char* kPathsNotList = "参数无效：应为路径列表。";

// The parsed arguments, or the reason they are refused. Text that is no
// JSON, and JSON null, hold no arguments (an empty list).
Ref parsed_arguments(Value* args_json, Ref* error) {
    Ref args(json_parse(args_json));
    if (!args.get() || args.get()->type == VT_NULL) return Ref(list_new());
    if (!value_is_list(args)) *error = text(kArgumentsNotList);
    return args;
}

// The trimmed text of one entry that must name a path ("" for a blank
// one), or the reason it is refused.
Ref path_entry(Value* entry, Ref* error) {
    if (!value_is_string(entry)) {
        *error = text(kPathNotText);
        return Ref();
    }
    Ref t(string_trim(entry));
    if (is_empty_text(t)) return t;
    // Decided on what the opener will open: the text decoded, or the text
    // itself when it does not decode.
    if (!is_absolute_path(tarv_text::path_from_open_text(text_of(t)))) {
        *error = text(kPathNotAbsolute);
        return Ref();
    }
    return t;
}

}  // namespace

PathArgument read_path_argument(Value* args_json) {
    PathArgument out;
    Ref args = parsed_arguments(args_json, &out.error);
    if (out.error) return out;
    Ref count(value_len(args));
    if (value_as_i64(count) == 0) {
        out.text = text("");
        return out;
    }
    Ref first(value_index_get_at(args, 0));
    out.text = path_entry(first, &out.error);
    return out;
}

PathListArgument read_path_list_argument(Value* args_json) {
    PathListArgument out;
    out.paths = list_new();
    Ref args = parsed_arguments(args_json, &out.error);
    if (out.error) return out;
    Ref count(value_len(args));
    if (value_as_i64(count) == 0) return out;
    Ref items(value_index_get_at(args, 0));
    if (!items.get() || items.get()->type == VT_NULL) return out;
    if (!value_is_list(items)) {
        out.error = text(kPathsNotList);
        return out;
    }
    Ref item_count(value_len(items));
    const int64_t n = value_as_i64(item_count);
    for (int64_t i = 0; i < n; ++i) {
        Ref item(value_index_get_at(items, i));
        Ref p = path_entry(item, &out.error);
        if (out.error) {
            out.paths = list_new();
            return out;
        }
        if (!is_empty_text(p)) {
            Ref kept(list_append(out.paths, p));
        }
    }
    return out;
}

Value* queue_path_job(Value* args_json, Value* worker) {
    PathArgument arg = read_path_argument(args_json);
    Ref reply;
    if (arg.error) {
        reply = reply_refused(arg.error);
    } else if (is_empty_text(arg.text)) {
        reply = reply_ok(false);
    } else {
        Value* spawn_args[1] = {arg.text};
        coroutine_spawn(worker, spawn_args, 1);
        reply = reply_ok(true);
        Ref yes(value_bool(true));
        dset(reply, "queued", yes);
    }
    return json_stringify(reply);
}

}  // namespace app
