// Command lines on Linux: the system's command interpreter is /bin/sh, and
// the helper programs sit beside the running program or where an
// installation puts them.
#include <unistd.h>

#include <climits>
#include <string>

#include "app/command_line/command_line.h"
#include "app/command_line/command_line_posix.h"
#include "app/support.h"
#include "runtime/handle.h"

#ifndef TARV_HELPER_DIR_FROM_BIN
#error "TARV_HELPER_DIR_FROM_BIN must be set by the build (the helpers' folder seen from bin/)"
#endif

namespace app {

namespace {

constexpr const char* kSource = "app/command_line_posix.cpp";

using tarv::FrameScope;
using tarv::Ref;

// The folder of the running program ("." when it cannot be read).
std::string program_folder() {
    std::string dir = ".";
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        std::string exe(buf, static_cast<size_t>(n));
        size_t slash = exe.rfind('/');
        if (slash == 0) {
            dir = "";
        } else if (slash != std::string::npos) {
            dir = exe.substr(0, slash);
        }
    }
    return dir;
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

const char* const kSearchHelperName = "tarvvovad-helper";
const char* const kDesktopHelperName = "tarvvovad-desktop-helper";
const char* const kWindowProgramName = "tarvvovad-window";

Value* program_beside_us(const char* name) {
    const std::string folder = program_folder();
    std::string path = folder + "/" + name;
    if (access(path.c_str(), X_OK) != 0) {
        const std::string installed = folder + "/" + TARV_HELPER_DIR_FROM_BIN + "/" + name;
        if (access(installed.c_str(), X_OK) == 0) path = installed;
    }
    return value_string_n(path.data(), path.size());
}

// exec 'PROGRAM': the shell replaces itself with the program.
Value* command_start(Value* program) {
    Ref quoted(sh_quote(program));
    Ref out = text("exec ");
    return value_add(out, quoted);
}

Value* command_word(Value* word) { return sh_quote(word); }

// /bin/sh's "not found" (127) and "cannot execute" (126).
bool program_not_started(int exit_code) { return exit_code == 126 || exit_code == 127; }

const char* default_users_root() { return "/home"; }

}  // namespace app
