// Command lines on Windows: the system's command interpreter is cmd.exe,
// and the one helper program, tarvvovad-helper.exe, sits beside the
// running program.
#include <windows.h>

#include <string>

#include "app/command_line.h"
#include "app/support.h"
#include "runtime/handle.h"
#include "text/utf16_win32.h"

namespace app {

namespace {

constexpr const char* kSource = "app/command_line_win32.cpp";

using tarv::FrameScope;
using tarv::Ref;

}  // namespace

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
Value* helper_command(Value* program, std::initializer_list<Value*> words) {
    FrameScope f(kSource, "helper_command", {program});
    f.line(__LINE__);
    Ref out(cmd_quote_program(program));
    for (Value* w : words) {
        f.line(__LINE__);
        Ref space = text(" ");
        out = value_add(out, space);
        Ref quoted(cmd_quote(w));
        out = value_add(out, quoted);
    }
    return out.release();
}

// cmd.exe's "is not recognized as an internal or external command".
bool program_not_started(int exit_code) { return exit_code == 9009; }

const char* default_users_root() { return "C:/Users"; }

}  // namespace app
