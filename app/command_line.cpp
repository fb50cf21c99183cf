#include "app/command_line.h"

#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>

#include "app/support.h"
#include "runtime/handle.h"

#ifndef TARV_HELPER_DIR_FROM_BIN
#error "TARV_HELPER_DIR_FROM_BIN must be set by the build (the helpers' folder seen from bin/)"
#endif

namespace app {

namespace {

constexpr const char* kSource = "app/command_line.cpp";

using tarv::FrameScope;
using tarv::Ref;

std::mutex g_override_lock;
std::string g_helper_override;
std::string g_desktop_helper_override;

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

// A helper program: beside the running program (the build tree), else where
// an installation puts it (libexec/tarvvovad seen from bin/). When neither
// holds it, the path beside the program, so that the failure names it.
Value* program_beside_us(const std::string& override_path, const char* name) {
    {
        std::lock_guard<std::mutex> hold(g_override_lock);
        if (!override_path.empty()) return value_string(override_path.c_str());
    }
    const std::string folder = program_folder();
    std::string path = folder + "/" + name;
    if (access(path.c_str(), X_OK) != 0) {
        const std::string installed = folder + "/" + TARV_HELPER_DIR_FROM_BIN + "/" + name;
        if (access(installed.c_str(), X_OK) == 0) path = installed;
    }
    return value_string_n(path.data(), path.size());
}

}  // namespace

Value* ps_quote(Value* value) {
    FrameScope f(kSource, "ps_quote", {value});
    f.line(__LINE__);
    Ref s(value_to_string(value));
    f.line(__LINE__);
    Ref one = text("'");
    Ref two = text("''");
    return string_replace(s, one, two);
}

Value* powershell_command(Value* script) {
    FrameScope f(kSource, "powershell_command", {script});
    f.line(__LINE__);
    Ref out = text("powershell -NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden -Command ");
    f.line(__LINE__);
    append_text(out, "\"");
    f.line(__LINE__);
    out = value_add(out, script);
    f.line(__LINE__);
    append_text(out, "\"");
    return out.release();
}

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

Value* helper_command(Value* program, std::initializer_list<Value*> words) {
    FrameScope f(kSource, "helper_command", {program});
    f.line(__LINE__);
    Ref out = text("exec ");
    Ref quoted_program(sh_quote(program));
    out = value_add(out, quoted_program);
    for (Value* w : words) {
        f.line(__LINE__);
        append_text(out, " ");
        Ref quoted(sh_quote(w));
        out = value_add(out, quoted);
    }
    return out.release();
}

Value* helper_program_path() {
    FrameScope f(kSource, "helper_program_path");
    f.line(__LINE__);
    return program_beside_us(g_helper_override, "tarvvovad-helper");
}

Value* desktop_helper_program_path() {
    FrameScope f(kSource, "desktop_helper_program_path");
    f.line(__LINE__);
    return program_beside_us(g_desktop_helper_override, "tarvvovad-desktop-helper");
}

void set_helper_program_path_for_tests(const char* path) {
    std::lock_guard<std::mutex> hold(g_override_lock);
    g_helper_override = path ? path : "";
}

void set_desktop_helper_program_path_for_tests(const char* path) {
    std::lock_guard<std::mutex> hold(g_override_lock);
    g_desktop_helper_override = path ? path : "";
}

}  // namespace app
