/*
 * Routes messages from a window's page to window actions or bound functions, and holds the gui_
 * entry points that need no window system calls. bridge_dispatch sorts a message; a call is looked
 * up in that window's Bindings, run, and answered by a script sent back to the page. Entry points
 * share the state behind host_base(), and gui_create_window starts the host when needed.
 */
#include "gui/backend.h"

#include <optional>

#include "gui/gui.h"
#include "gui/host_core.h"
#include "runtime/handle.h"
#include "text/utf8.h"

namespace tarv::gui {

namespace {

constexpr const char* kDefaultTitle = "TarvLang";

void call_bound(int32_t window_id, const CallMessage& call) {
    WindowRecord* rec = find_window(window_id);
    if (!rec) return;
    std::string result;
    // This reference and the iterator point into the window's record, so neither may be used once
    // value_call has run.
    const Bindings& bindings = bindings_of(rec);
    auto it = bindings.find(call.name);
    if (it != bindings.end() && it->second && it->second->type != VT_NULL) {
        Ref fn = Ref::borrow(it->second);  // stays alive if the call rebinds
        Ref arg(value_string_n(call.args_json.data(), call.args_json.size()));
        Value* argv[1] = {arg.get()};
        Ref reply(value_call(fn, argv, 1));
        // Only a string result reaches the page: a function returning the number 5 answers null,
        // one returning the string "5" answers 5.
        result = value_is_string(reply) ? value_text(reply) : "null";
        rec = find_window(window_id);  // the call may have closed the window
        if (!rec) return;
    } else {
        result = not_found_result(call.name);
    }
    run_script(rec, reply_script(call.call_id, result));
}

}  // namespace

// Retains the new value before releasing the old one: rebinding a function held only here goes
// from one reference to two and back, never to zero.
void bind_function(Bindings& bindings, const std::string& name, Value* fn) {
    Value* stored = fn ? fn : value_null();
    if (fn) value_retain(fn);
    auto [it, inserted] = bindings.try_emplace(name, stored);
    if (!inserted) {
        value_release(it->second);
        it->second = stored;
    }
}

void release_bindings(Bindings& bindings) {
    for (auto& [name, fn] : bindings) value_release(fn);
    bindings.clear();
}

void bridge_dispatch(int32_t window_id, std::string_view message) {
    WindowRecord* rec = find_window(window_id);
    if (!rec || !has_system_window(rec)) return;
    switch (classify_message(message)) {
        case BridgeWord::Drag:
            begin_drag(rec);
            break;
        case BridgeWord::Close:
            // Queued by id, so the window is not destroyed while its own message is still being
            // handled.
            post_close(window_id);
            break;
        case BridgeWord::Minimize:
            minimize_window(rec);
            break;
        case BridgeWord::Maximize:
            toggle_maximized(rec);
            break;
        case BridgeWord::Call:
            // A call that does not parse is dropped without a reply.
            if (std::optional<CallMessage> call = parse_call(message)) call_bound(window_id, *call);
            break;
        case BridgeWord::Ignored:
            break;
    }
}

}  // namespace tarv::gui

using namespace tarv::gui;

Value* gui_create_window(Value* title, Value* width, Value* height, Value* options) {
    if (!host_base().initialised) value_release(gui_init());
    // Taken before the check below, so a failed start still uses up an id.
    const int32_t id = host_base().next_window_id++;
    if (!host_base().initialised) return value_int(0);
    const std::string title_text =
        (title && value_is_string(title)) ? tarv_text::utf8_repaired(value_text(title)) : std::string(kDefaultTitle);
    return open_window(id, title_text, window_options_from(options), window_side(width, 800), window_side(height, 600));
}

Value* gui_bind(Value* name, Value* fn) {
    WindowRecord* rec = first_window();
    if (!rec || !name || !value_is_string(name)) return value_null();
    bind_function(bindings_of(rec), value_text(name), fn);
    return value_null();
}

Value* gui_on_close_request(Value* fn) {
    set_callback(host_base().close_request, fn);
    return value_null();
}

// Ignored after start-up, because gui_init reads the flag when it sets up the web context.
void gui_set_automation(bool allowed) {
    if (!host_base().initialised) host_base().automation = allowed;
}

// Copies the bytes, so the caller may free them; null bytes store an empty resource, and a
// repeated path replaces the earlier one.
void gui_add_resource(const char* path, const void* bytes, size_t size) {
    if (!path) return;
    host_base().resources[path] = std::string(static_cast<const char*>(bytes), bytes ? size : 0);
}
