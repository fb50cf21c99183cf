// One program per user session (instance/instance.h): the host's calls in
// the runtime's values. A later start's startup id lets the window take the
// focus as it shows.
#include "instance/instance.h"

#include <string>

#include "gui/gtk/host_internal.h"
#include "gui/gui.h"
#include "runtime/handle.h"

namespace tarv::gui {

namespace {

// Stays null until gui_on_instance_request sets it; until then a request from a later start only
// passes on its startup id.
Value* g_request_callback = nullptr;  // one reference

// Null and values that are not strings both give the fallback. An empty string counts as a string
// and is kept.
std::string text_or(Value* v, const char* fallback) {
    return (v && value_is_string(v)) ? std::string(v->payload.s) : std::string(fallback);
}

// The startup id is stored before the callback runs, so it is already in place if the callback
// shows the window.
void on_request(const std::string& request, const std::string& startup_id) {
    if (!startup_id.empty()) set_startup_id(startup_id.c_str());
    if (!g_request_callback) return;
    // Holds the callback through the call, which may itself replace g_request_callback.
    Ref fn = Ref::borrow(g_request_callback);
    Ref text(value_string(request.c_str()));
    Value* argv[1] = {text.get()};
    value_release(value_call(fn, argv, 1));
}

}  // namespace

}  // namespace tarv::gui

using namespace tarv::gui;

// Without a string id nothing is claimed and the answer is true, so the caller carries on as if it
// were alone. The handler is set before the claim, so that it is in place once later starts can
// find this one.
Value* gui_claim_instance(Value* app_id, Value* request) {
    if (!app_id || !value_is_string(app_id)) return value_bool(true);
    tarv_instance::on_request(on_request);
    return value_bool(tarv_instance::claim(app_id->payload.s, text_or(request, "show")));
}

Value* gui_on_instance_request(Value* fn) {
    set_callback(g_request_callback, fn);
    return value_null();
}

Value* gui_end_instance(Value* app_id, Value* timeout_ms) {
    if (!app_id || !value_is_string(app_id)) return value_string("none");
    // A missing or non-integer limit means 10000 ms.
    const int limit = (timeout_ms && value_is_int(timeout_ms)) ? static_cast<int>(value_as_i64(timeout_ms)) : 10000;
    switch (tarv_instance::end(app_id->payload.s, limit)) {
        case tarv_instance::Ending::ended:
            return value_string("ended");
        case tarv_instance::Ending::running:
            return value_string("running");
        case tarv_instance::Ending::none:
            break;
    }
    return value_string("none");
}
