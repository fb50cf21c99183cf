// Command lines on Windows: the system's command interpreter is cmd.exe,
// and the one helper program, tarvvovad-helper.exe, sits beside the
// running program.
#include <windows.h>

#include <string>

#include "app/command_line/command_line.h"
#include "app/command_line/command_line_win32.h"
#include "app/support.h"
#include "runtime/handle.h"
#include "text/utf16_win32.h"

namespace app {

namespace {

constexpr const char* kSource = "app/command_line_win32.cpp";

using tarv::FrameScope;
using tarv::Ref;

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

}  // namespace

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

// The same program does the search and the desktop's jobs.
const char* const kSearchHelperName = "tarvvovad-helper.exe";
const char* const kDesktopHelperName = "tarvvovad-helper.exe";

Value* program_beside_us(const char* name) {
    std::wstring exe(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    exe.resize(n);
    const size_t slash = exe.find_last_of(L"\\/");
    const std::string folder = slash == std::wstring::npos ? "." : wide_to_utf8(exe.substr(0, slash));
    const std::string path = folder + "\\" + name;
    return value_string_n(path.data(), path.size());
}

// "PROGRAM" "WORD" ...: the program's path as its first word
// (cmd_quote_program), each word quoted for cmd.exe and the program alike
// (cmd_quote); cmd.exe starts the program with the words as they were.
Value* command_start(Value* program) { return cmd_quote_program(program); }

Value* command_word(Value* word) { return cmd_quote(word); }

// cmd.exe's "is not recognized as an internal or external command".
bool program_not_started(int exit_code) { return exit_code == 9009; }

const char* default_users_root() { return "C:/Users"; }

}  // namespace app
