// Pure pieces of the GUI host, shared by every backend: window options and
// placement, resize borders, the tarv:// scheme, the bridge's message format
// and reply scripts, tray tooltips and menus. No windowing system here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"

namespace tarv::gui {

// Window options as read from the options dict of gui_create_window.
struct WindowOptions {
    bool given = false;  // an options dict was passed at all
    bool frameless = false;
    bool transparent = false;
    bool topmost = false;
    bool resizable = true;
    bool center = true;
    bool click_through = false;
    bool devtools = false;
    std::optional<int64_t> x;  // logical pixels, ints only
    std::optional<int64_t> y;
    int alpha = 255;        // 0..255
    int32_t parent_id = 0;  // 0 = none
};

// Reads every key with its default and type rules; `transparent` forces
// `frameless`. Anything but a dict gives the defaults with given = false
// (which the placement treats as a plain, resizable, centred window).
WindowOptions window_options_from(Value* options);

// A window record of any backend, with the options it keeps; a window made
// without an options dict stays resizable.
template <class Record>
std::unique_ptr<Record> new_window_record(int32_t id, const WindowOptions& opts) {
    auto rec = std::make_unique<Record>();
    rec->id = id;
    rec->frameless = opts.frameless;
    rec->transparent = opts.transparent;
    rec->topmost = opts.topmost;
    rec->resizable = opts.given ? opts.resizable : true;
    rec->click_through = opts.click_through;
    rec->devtools = opts.devtools;
    rec->alpha = opts.alpha;
    rec->parent_id = opts.parent_id;
    return rec;
}

// A side of a new window in logical pixels: the int given, else the fallback.
int64_t window_side(Value* side, int64_t fallback);

// alpha option: an int is clamped to 0..255, a float in 0.0..1.0 is scaled by
// 255 and truncated, then clamped; anything else (or NaN) leaves 255.
std::optional<int> alpha_from_int(int64_t v);
std::optional<int> alpha_from_float(double v);

// physical = truncation of (logical * scale + 0.5), computed in float.
int logical_to_physical(int64_t logical, float scale);

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The gap a fitted window keeps from each edge of the work area, in
// logical pixels.
inline constexpr int kFitMargin = 16;

// Position and size of a new window in physical pixels. `work_area` is the
// part of the monitor the window opens on that panels and docks leave free,
// in physical pixels. A window that fits inside it less kFitMargin on each
// side keeps its size; a side that does not fit shrinks to that (to the
// whole side of the work area when it is narrower than the two margins),
// so a window never opens larger than the screen; the page inside flows.
// Without a given x or y (and with centring on, the default) the window is
// centred in the work area; with only one of them the other is 100.
Rect window_placement(const WindowOptions& opts, int64_t logical_width, int64_t logical_height, float scale,
                      const Rect& work_area);

// Resize border test of frameless, resizable windows: which edge or corner
// of a width x height client area the point lies on, `border` wide.
enum class Edge { None, TopLeft, Top, TopRight, Left, Right, BottomLeft, Bottom, BottomRight };
Edge border_hit(int x, int y, int width, int height, int border);

// Content type of a resource path from its last extension.
const char* mime_type_for_path(std::string_view path);

// The resource-table key of a tarv:// request: the part from the first "/"
// after "tarv://" with backslashes made forward slashes, lower-cased.
// nullopt for other schemes and for URIs without such a "/".
std::optional<std::string> scheme_path(std::string_view uri);

// Whether `uri` is the page at `page` itself, or a fragment of it
// ("tarv://app/#part"): the only document that may reach the bridge, and the
// only place a navigation may go without a new document.
bool is_page_uri(std::string_view uri, std::string_view page);

// A bridge message longer than this (bytes of UTF-8) is refused before it is
// read: a page's argument list never needs more than a few MiB. Only its
// head is read, for the call id to answer (oversized_reply_script).
inline constexpr size_t kMaxBridgeMessage = size_t{8} << 20;
inline constexpr size_t kBridgeMessageHead = 4096;

// Messages the page posts through the bridge.
enum class BridgeWord { Ignored, Drag, Close, Minimize, Maximize, Call };
BridgeWord classify_message(std::string_view message);

inline constexpr std::string_view kCallPrefix = "__call__:";

struct CallMessage {
    std::string name;
    std::string call_id;
    std::string args_json;
};
// Splits "__call__:" name ":" callId ":" argsJson at the first two colons
// after the prefix. nullopt when a colon is missing, or when the call id is
// not a plain id (call_id_valid): such a call gets no reply at all.
std::optional<CallMessage> parse_call(std::string_view message);

// Call ids go into the reply script: only letters, digits, '_' and '-'.
bool call_id_valid(std::string_view id);

// The script that hands result text `result` (a script expression, normally
// JSON) to the page's resolver of call_id.
std::string reply_script(std::string_view call_id, std::string_view result);

// Result text for a call to a name nothing is bound to:
// {"error":"Function not found: NAME"} with the text as a JSON string.
std::string not_found_result(std::string_view name);

// Result text for a call whose message was longer than kMaxBridgeMessage:
// {"error":"Message too long (over 8388608 bytes): NAME"}, the text as a
// JSON string.
std::string too_long_result(std::string_view name);

// The reply script for a message refused as too long, from its head (the
// first kBridgeMessageHead units or so): a call whose name and id the head
// holds gets too_long_result, so that the page's promise settles. nullopt
// for anything else, which gets no reply (as a malformed call does).
std::optional<std::string> oversized_reply_script(std::string_view head);

// A JSON string literal of UTF-8 text (also safe as a script literal).
std::string json_string(std::string_view text);

// Tray tooltip: the text cut to at most max_units UTF-16 code units, never
// inside a character; invalid UTF-8 is replaced first.
std::string cut_tooltip(std::string_view text, size_t max_units = 127);

// One entry of the tray menu.
struct MenuEntry {
    int id = 0;  // 1000 + index in the list
    bool separator = false;
    std::string label;
};
inline constexpr int kMenuFirstId = 1000;
// Entries of a [label, id] list: only lists of two or more elements whose
// first element is a string make an entry ("-" a separator); skipped
// elements still use up their index. nullopt when items is not a list.
std::optional<std::vector<MenuEntry>> menu_entries_from(Value* items);

// The text of a string value.
inline std::string value_text(Value* v) { return std::string(v->payload.s, string_length(v)); }

// Replaces a stored callback: slot keeps one reference to fn, or nothing
// for a null fn; the old one is released.
inline void set_callback(Value*& slot, Value* fn) {
    Value* old = slot;
    slot = nullptr;
    if (fn && fn->type != VT_NULL) {
        value_retain(fn);
        slot = fn;
    }
    value_release(old);
}

// The bridge script with its "%d" replaced by the window id.
std::string format_bridge_script(std::string_view script_template, int32_t window_id);

}  // namespace tarv::gui
