/*
 * Builds the command lines that run the helper programs and finds those programs.
 * desktop_helper_command looks up its program and passes verb and words to helper_command, which
 * joins the platform's command_start and command_word results. The path lookups and the setters
 * for tests share two override strings, guarded by one mutex.
 */
#include "app/command_line/command_line.h"

#include <mutex>
#include <string>

#include "app/support.h"
#include "runtime/handle.h"

namespace app {

namespace {

constexpr const char* kSource = "app/command_line.cpp";

using tarv::FrameScope;
using tarv::Ref;

std::mutex g_override_lock;
std::string g_helper_override;
std::string g_desktop_helper_override;

// A helper's path: the one set for tests, else the program named `name`
// beside us.
Value* override_or_beside(const std::string& override_path, const char* name) {
    {
        // The callers pass the global by reference without reading it, so its text is first read
        // here under the lock; a parameter by value would copy it unlocked.
        std::lock_guard<std::mutex> hold(g_override_lock);
        if (!override_path.empty()) return value_string(override_path.c_str());
    }
    return program_beside_us(name);
}

}  // namespace

Value* helper_command(Value* program, std::initializer_list<Value*> words) {
    FrameScope f(kSource, "helper_command", {program});
    f.line(__LINE__);
    // On Linux, program /a/h with the words open and "x y" becomes exec '/a/h' 'open' 'x y'.
    Ref out(command_start(program));
    for (Value* w : words) {
        f.line(__LINE__);
        append_text(out, " ");
        Ref quoted(command_word(w));
        out = value_add(out, quoted);
    }
    return out.release();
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
    // A null second is left out altogether, not passed as an empty word, so the helper gets one
    // argument fewer.
    if (second) return helper_command(program, {verb_text, word, second});
    return helper_command(program, {verb_text, word});
}

void set_helper_program_path_for_tests(const char* path) {
    std::lock_guard<std::mutex> hold(g_override_lock);
    // Empty stands for "no override", so null and "" both bring back the default lookup.
    g_helper_override = path ? path : "";
}

void set_desktop_helper_program_path_for_tests(const char* path) {
    std::lock_guard<std::mutex> hold(g_override_lock);
    g_desktop_helper_override = path ? path : "";
}

}  // namespace app
