#include "app/page_calls/result_actions.h"

#include <optional>
#include <string>

#include "app/command_line/command_line.h"
#include "app/page_calls/path_arguments.h"
#include "app/program/globals.h"
#include "app/support.h"
#include "runtime/handle.h"
#include "scheduler/scheduler.h"
#include "text/command_text.h"
#include "text/percent.h"
#include "text/utf8.h"

namespace app {

namespace {

constexpr const char* kSource = "app/result_actions.cpp";

using tarv::FrameScope;
using tarv::Ref;

ClipboardHost g_host{nullptr, nullptr};

Value* host_set_text(Value* text_value) { return g_host.set_text ? g_host.set_text(text_value) : value_bool(false); }

Value* host_set_file(Value* text_value, Value* path) {
    return g_host.set_file ? g_host.set_file(text_value, path) : value_bool(false);
}

Value* reply_text(bool ok, const char* member = nullptr, bool flag = false) {
    Ref d(reply_ok(ok));
    if (member) {
        Ref v(value_bool(flag));
        dset(d, member, v);
    }
    return json_stringify(d);
}

Value* refused(Value* reason) {
    Ref d(reply_refused(reason));
    return json_stringify(d);
}

}  // namespace

void set_clipboard_host(const ClipboardHost& host) { g_host = host; }

ClipboardHost clipboard_host() { return g_host; }

Value* show_in_folder_command(Value* text_value) {
    FrameScope f(kSource, "show_in_folder_command", {text_value});
    // The helper decodes the text itself, as for open.
    f.line(__LINE__);
    return desktop_helper_command("show-in-folder", text_value);
}

Value* plain_path_text(Value* text_value) {
    FrameScope f(kSource, "plain_path_text", {text_value});
    f.line(__LINE__);
    Ref t(trimmed_text(text_value));
    const std::string trimmed = text_of(t);
    f.line(__LINE__);
    const std::optional<std::string> plain = tarv_text::percent_decode(trimmed);
    // No path holds a NUL byte. Bytes that are no UTF-8 read as the card
    // shows them, one U+FFFD for each malformed sequence.
    f.line(__LINE__);
    if (!plain || plain->find('\0') != std::string::npos) return t.release();
    const std::string readable = tarv_text::utf8_repaired(*plain);
    return value_string_n(readable.data(), readable.size());
}

Value* show_in_folder_path(Value* path) {
    FrameScope f(kSource, "show_in_folder_path", {path});
    f.line(__LINE__);
    return run_trimmed(path, show_in_folder_command);
}

Value* show_in_folder(Value* args_json) {
    FrameScope f(kSource, "show_in_folder", {args_json});
    f.line(__LINE__);
    return queue_path_job(args_json, fn_show_in_folder_path);
}

Value* copy_path(Value* args_json) {
    FrameScope f(kSource, "copy_path", {args_json});
    f.line(__LINE__);
    PathArgument arg = read_path_argument(args_json);
    f.line(__LINE__);
    if (arg.error) return refused(arg.error);
    if (is_empty_text(arg.text)) return reply_text(false);
    f.line(__LINE__);
    Ref plain(plain_path_text(arg.text));
    // The file itself goes along for programs that paste files, named by
    // the exact path the openers open (a name need not be UTF-8).
    f.line(__LINE__);
    const std::string exact = tarv_text::path_from_open_text(text_of(arg.text));
    f.line(__LINE__);
    Ref path(value_string_n(exact.data(), exact.size()));
    Ref copied(exact.find('\0') == std::string::npos ? host_set_file(plain, path) : host_set_text(plain));
    f.line(__LINE__);
    return reply_text(true, "copied", value_truthy(copied));
}

}  // namespace app
