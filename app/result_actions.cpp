/*
 * Carries out two page actions on a search result: showing it in its folder and copying its path.
 * Both take the path from the page's JSON arguments and answer with JSON text. Showing is handed
 * to a coroutine that runs the helper command, so its reply comes before the outcome is known;
 * copying decodes the path and calls the clipboard host at once. That host is shared state, and
 * until set_clipboard_host installs one, copies are reported as not done.
 */
#include "app/result_actions.h"

#include <string>

#include "app/cli.h"
#include "app/command_line.h"
#include "app/globals.h"
#include "app/support.h"
#include "runtime/handle.h"
#include "scheduler/scheduler.h"

namespace app {

namespace {

constexpr const char* kSource = "app/result_actions.cpp";

using tarv::FrameScope;
using tarv::Ref;
using tarv::TryScope;

ClipboardHost g_host{nullptr};

Value* host_set_text(Value* text_value) { return g_host.set_text ? g_host.set_text(text_value) : value_bool(false); }

// The page's path text as openFile reads it: the text of the first element
// of whatever the arguments parse to, trimmed ("" when they hold nothing).
Value* first_path_text(Value* args_json) {
    Ref args(json_parse(args_json));
    Ref count(value_len(args));
    if (!args.get() || args.get()->type == VT_NULL || value_as_i64(count) <= 0) return value_string("");
    Ref zero(value_int(0));
    Ref first(value_index_get(args, zero));
    return trimmed_text(first);
}

// Without a member the reply holds "ok" alone; reply_text(true, "queued", true) gives an object
// with ok and queued both true.
Value* reply_text(bool ok, const char* member = nullptr, bool flag = false) {
    Ref d(dict_new());
    Ref okv(value_bool(ok));
    dset(d, "ok", okv);
    if (member) {
        Ref v(value_bool(flag));
        dset(d, member, v);
    }
    return json_stringify(d);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Every % starts an escape of two hex digits.
bool escapes_complete(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 rejects it, while
        // "%41" passes.
        if (i + 2 >= s.size() || !is_hex(s[i + 1]) || !is_hex(s[i + 2])) return false;
        i += 2;
    }
    return true;
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF (what the page's decoding accepts).
bool is_utf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n;
        unsigned cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // C0 and C1 could only start overlong forms, so starting at C2 spares two-byte
            // sequences the minimum check below.
            n = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // n counts the bytes after the first, so i + n is the sequence's last index; a sequence
        // cut off by the end fails here before it is read.
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E4 B8 AD starts with 4, becomes 0x138, then
            // 0x4E2D.
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += n + 1;
    }
    return true;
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

// Decoding is all or nothing: "/a%20b" becomes "/a b", but "/100%" has an incomplete escape and
// "/%FF" decodes to invalid UTF-8, so both come back trimmed and otherwise unchanged.
Value* plain_path_text(Value* text_value) {
    FrameScope f(kSource, "plain_path_text", {text_value});
    f.line(__LINE__);
    Ref t(trimmed_text(text_value));
    const std::string trimmed(t.get()->payload.s, string_length(t));
    f.line(__LINE__);
    if (!escapes_complete(trimmed)) return t.release();
    const std::string plain = percent_decode(trimmed);
    // No path holds a NUL byte.
    f.line(__LINE__);
    if (!is_utf8(plain) || plain.find('\0') != std::string::npos) return t.release();
    return value_string_n(plain.data(), plain.size());
}

// The coroutine body behind show_in_folder. It trims and checks the path again because it does not
// rely on its caller having done so, and gives true only when the command ends with code 0.
Value* show_in_folder_path(Value* path) {
    FrameScope f(kSource, "show_in_folder_path", {path});
    f.line(__LINE__);
    Ref t(trimmed_text(path));
    f.line(__LINE__);
    if (is_empty_text(t)) return value_bool(false);
    f.line(__LINE__);
    Ref command(show_in_folder_command(t));
    // A runtime error while running it counts as exit code 1.
    f.line(__LINE__);
    Ref code(value_int(1));
    {
        TryScope attempt;
        code = shell_system(command);
    }
    // A result that is not an integer counts as failure too, whatever it would convert to.
    return value_bool(value_is_int(code) && value_as_i64(code) == 0);
}

Value* show_in_folder(Value* args_json) {
    FrameScope f(kSource, "show_in_folder", {args_json});
    f.line(__LINE__);
    Ref path(first_path_text(args_json));
    f.line(__LINE__);
    if (is_empty_text(path)) return reply_text(false);
    f.line(__LINE__);
    Value* spawn_args[1] = {path};
    coroutine_spawn(fn_show_in_folder_path, spawn_args, 1);
    f.line(__LINE__);
    // "queued" says only that the coroutine was spawned; whether the folder opened is not reported
    // to the page.
    return reply_text(true, "queued", true);
}

Value* copy_path(Value* args_json) {
    FrameScope f(kSource, "copy_path", {args_json});
    f.line(__LINE__);
    Ref path(first_path_text(args_json));
    f.line(__LINE__);
    if (is_empty_text(path)) return reply_text(false);
    f.line(__LINE__);
    Ref plain(plain_path_text(path));
    f.line(__LINE__);
    Ref copied(host_set_text(plain));
    f.line(__LINE__);
    // "ok" means a path was given; a missing or refusing clipboard host shows only as "copied"
    // false.
    return reply_text(true, "copied", value_truthy(copied));
}

// The thunks give these functions the argument-array form; each passes on index 0 and ignores
// further arguments.
Value* show_in_folder_path_thunk(Value** args, int32_t argc) { return show_in_folder_path(arg_or_null(args, argc, 0)); }

Value* show_in_folder_thunk(Value** args, int32_t argc) { return show_in_folder(arg_or_null(args, argc, 0)); }

Value* copy_path_thunk(Value** args, int32_t argc) { return copy_path(arg_or_null(args, argc, 0)); }

}  // namespace app
