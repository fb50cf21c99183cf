#include "app/command_line.h"

#include <mutex>
#include <string>

#include "app/support.h"
#include "runtime/handle.h"

namespace app {

namespace {

constexpr const char* kSource = "app/command_line.cpp";

using tarv::FrameScope;
using tarv::Ref;

// Guards both override paths below.
std::mutex g_override_lock;
std::string g_helper_override;
std::string g_desktop_helper_override;

// One run of a word without '%' as CommandLineToArgvW reads a quoted part:
// backslashes are literal except before a quote, where they are doubled,
// and an embedded quote is escaped.
void append_argv_quoted(std::string& out, const std::string& run) {
    out += '"';
    size_t backslashes = 0;
    for (char c : run) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
}

bool is_cmd_special(char c) {
    switch (c) {
        case '(':
        case ')':
        case '%':
        case '!':
        case '^':
        case '"':
        case '<':
        case '>':
        case '&':
        case '|':
            return true;
        default:
            return false;
    }
}

// Every character cmd.exe treats specially escaped with '^'.
Value* caret_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (is_cmd_special(c)) out += '^';
        out += c;
    }
    return value_string_n(out.data(), out.size());
}

// A helper's path: the one set for tests, else the program named `name`
// beside us.
Value* override_or_beside(const std::string& override_path, const char* name) {
    {
        // Held only while the override is read; the platform's lookup runs after it is released.
        std::lock_guard<std::mutex> hold(g_override_lock);
        if (!override_path.empty()) return value_string(override_path.c_str());
    }
    return program_beside_us(name);
}

}  // namespace

Value* sh_quote(Value* value) {
    FrameScope f(kSource, "sh_quote", {value});
    f.line(__LINE__);
    Ref s(value_to_string(value));
    f.line(__LINE__);
    Ref quote = text("'");
    Ref escaped = text("'\\''");
    Ref body(string_replace(s, quote, escaped));
    f.line(__LINE__);
    Ref out = text("'");
    out = value_add(out, body);
    append_text(out, "'");
    return out.release();
}

Value* cmd_quote(Value* value) {
    FrameScope f(kSource, "cmd_quote", {value});
    f.line(__LINE__);
    std::string word;
    for (char c : text_of(value)) {
        if (c == '\r') {
            word += "%0D";
        } else if (c == '\n') {
            word += "%0A";
        } else {
            word += c;
        }
    }
    // The program's own reading: quoted runs, with every run of '%' left
    // outside the quotes, so that no variable name of cmd.exe can form
    // between two of them.
    f.line(__LINE__);
    std::string argv_text;
    if (word.empty()) argv_text = "\"\"";
    for (size_t i = 0; i < word.size();) {
        size_t end = i;
        if (word[i] == '%') {
            while (end < word.size() && word[end] == '%') ++end;
            argv_text.append(word, i, end - i);
        } else {
            while (end < word.size() && word[end] != '%') ++end;
            append_argv_quoted(argv_text, word.substr(i, end - i));
        }
        i = end;
    }
    // cmd.exe's reading: every character it treats specially, the quotes
    // included, escaped with '^', so that it never sees a quoted part and
    // passes everything on as it stands.
    f.line(__LINE__);
    return caret_escaped(argv_text);
}

Value* cmd_quote_program(Value* path) {
    FrameScope f(kSource, "cmd_quote_program", {path});
    f.line(__LINE__);
    return caret_escaped("\"" + text_of(path) + "\"");
}

Value* helper_program_path() {
    FrameScope f(kSource, "helper_program_path");
    f.line(__LINE__);
    return override_or_beside(g_helper_override, kSearchHelperName);
}

Value* desktop_helper_program_path() {
    FrameScope f(kSource, "desktop_helper_program_path");
    f.line(__LINE__);
    return override_or_beside(g_desktop_helper_override, kDesktopHelperName);
}

Value* desktop_helper_command(const char* verb, Value* word, Value* second) {
    FrameScope f(kSource, "desktop_helper_command", {word, second});
    f.line(__LINE__);
    Ref program(desktop_helper_program_path());
    Ref verb_text = text(verb);
    // Without a second word the argument is left out altogether, rather than passed as an empty
    // one.
    if (second) return helper_command(program, {verb_text, word, second});
    return helper_command(program, {verb_text, word});
}

void set_helper_program_path_for_tests(const char* path) {
    std::lock_guard<std::mutex> hold(g_override_lock);
    // Null becomes the empty text, which override_or_beside takes as "not set"; an empty path
    // therefore restores the default too.
    g_helper_override = path ? path : "";
}

void set_desktop_helper_program_path_for_tests(const char* path) {
    std::lock_guard<std::mutex> hold(g_override_lock);
    g_desktop_helper_override = path ? path : "";
}

}  // namespace app
