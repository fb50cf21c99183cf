/*
 * Works out what a window backend needs to know without calling a windowing system: where a window
 * goes, what a point or path means, and what text goes back to the page. The functions keep no
 * state between calls, so the only order that matters is in the bridge. There a message is
 * classified, a call is split and its id checked, and that id is then written into a reply script
 * around a result text. Oversized messages take the same path using only their head.
 */
#include "gui/host_core.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "runtime/runtime.h"
#include "text/utf8.h"

namespace tarv::gui {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// One side of a window: kept where it fits the work area's side less both
// margins, else that much (or the whole side when the margins leave nothing).
int fitted_side(int wanted, int available, int margin) {
    // With 1000 available and a margin of 16, inside is 968, so a wanted 1200 becomes 968. With 20
    // available, inside is -12 and the whole 20 is used. The floor of 1 keeps a shrunk side
    // positive even for an empty work area.
    const int inside = available - 2 * margin;
    if (wanted <= inside) return wanted;
    return std::max(1, inside > 0 ? inside : available);
}

}  // namespace

std::optional<int> alpha_from_int(int64_t v) {
    if (v < 0) return 0;
    if (v > 255) return 255;
    return static_cast<int>(v);
}

std::optional<int> alpha_from_float(double v) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v)) return std::nullopt;
    const double scaled = v * 255.0;
    // Clamping while still a double keeps infinities and huge values away from the cast; 0.5 gives
    // 127.5 and so 127.
    if (scaled <= 0.0) return 0;
    if (scaled >= 255.0) return 255;
    return static_cast<int>(scaled);  // truncation
}

int logical_to_physical(int64_t logical, float scale) {
    // Keep the product inside int range for absurd inputs.
    constexpr int64_t kLimit = 1 << 20;
    if (logical > kLimit) logical = kLimit;
    if (logical < -kLimit) logical = -kLimit;
    // 10 at scale 1.25 is 12.5, plus 0.5 gives 13.
    return static_cast<int>(static_cast<float>(logical) * scale + 0.5f);
}

Rect window_placement(const WindowOptions& opts, int64_t logical_width, int64_t logical_height, float scale,
                      const Rect& work_area) {
    Rect r;
    const int margin = logical_to_physical(kFitMargin, scale);
    r.width = fitted_side(logical_to_physical(logical_width, scale), work_area.width, margin);
    r.height = fitted_side(logical_to_physical(logical_height, scale), work_area.height, margin);
    bool center = opts.given ? opts.center : true;
    // Either coordinate switches centring off, even when the center option is true.
    if (opts.given && (opts.x || opts.y)) center = false;
    if (center) {
        // The work area's origin puts the window on the right monitor: origin 1920, width 1920 and
        // a window of 800 give 2480.
        r.x = work_area.x + (work_area.width - r.width) / 2;
        r.y = work_area.y + (work_area.height - r.height) / 2;
    } else {
        // A given coordinate is scaled, but the default 100 is already physical: at scale 2, x =
        // 50 also lands on 100.
        r.x = opts.x ? logical_to_physical(*opts.x, scale) : 100;
        r.y = opts.y ? logical_to_physical(*opts.y, scale) : 100;
    }
    return r;
}

Edge border_hit(int x, int y, int width, int height, int border) {
    // The low side is tested first, so left and top win when the window is narrower than two
    // borders. For width 800 and border 8, columns 0 to 7 are left and 792 onwards right.
    const int col = x < border ? 0 : (x >= width - border ? 2 : 1);
    const int row = y < border ? 0 : (y >= height - border ? 2 : 1);
    static constexpr Edge kTable[3][3] = {
        {Edge::TopLeft, Edge::Top, Edge::TopRight},
        {Edge::Left, Edge::None, Edge::Right},
        {Edge::BottomLeft, Edge::Bottom, Edge::BottomRight},
    };
    return kTable[row][col];
}

const char* mime_type_for_path(std::string_view path) {
    const size_t dot = path.rfind('.');
    // A dot in a folder name counts too: "/a.b/c" yields ".b/c", which matches no row and falls to
    // the default type.
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string ext;
    for (char c : path.substr(dot)) ext += ascii_lower(c);
    static constexpr struct {
        std::string_view ext;
        const char* type;
    } kTypes[] = {
        {".html", "text/html"},        {".htm", "text/html"},
        {".css", "text/css"},          {".js", "application/javascript"},
        {".json", "application/json"}, {".png", "image/png"},
        {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},         {".svg", "image/svg+xml"},
        {".webp", "image/webp"},       {".ico", "image/x-icon"},
        {".woff", "font/woff"},        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},          {".xml", "application/xml"},
        {".txt", "text/plain"},
    };
    for (const auto& t : kTypes) {
        if (t.ext == ext) return t.type;
    }
    return "application/octet-stream";
}

// Without a '#', find gives npos and substr keeps the whole URI. A query is not cut off, so it
// makes a different page.
bool is_page_uri(std::string_view uri, std::string_view page) { return uri.substr(0, uri.find('#')) == page; }

std::optional<std::string> scheme_path(std::string_view uri) {
    constexpr std::string_view kScheme = "tarv://";
    if (uri.substr(0, kScheme.size()) != kScheme || uri.size() < kScheme.size() + 1) {
        return std::nullopt;
    }
    const size_t slash = uri.find('/', kScheme.size());
    if (slash == std::string_view::npos) return std::nullopt;
    std::string path;
    path.reserve(uri.size() - slash);
    for (char c : uri.substr(slash)) path += c == '\\' ? '/' : ascii_lower(c);
    return path;
}

BridgeWord classify_message(std::string_view message) {
    if (message == "__drag__") return BridgeWord::Drag;
    if (message == "__close__") return BridgeWord::Close;
    if (message == "__minimize__") return BridgeWord::Minimize;
    if (message == "__maximize__") return BridgeWord::Maximize;
    // Only the prefix is checked here, so a malformed call still counts as Call; parse_call is
    // what rejects it.
    if (message.substr(0, kCallPrefix.size()) == kCallPrefix) return BridgeWord::Call;
    return BridgeWord::Ignored;
}

bool call_id_valid(std::string_view id) {
    if (id.empty()) return false;
    // The id ends up between single quotes in reply_script, so a quote or backslash let through
    // here could end or alter that string.
    for (char c : id) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::optional<CallMessage> parse_call(std::string_view message) {
    if (message.substr(0, kCallPrefix.size()) != kCallPrefix) return std::nullopt;
    const std::string_view rest = message.substr(kCallPrefix.size());
    const size_t first = rest.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    // Later colons belong to the arguments: "__call__:save:7:{"a":1}" gives save, 7 and {"a":1}.
    const size_t second = rest.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    CallMessage call{std::string(rest.substr(0, first)), std::string(rest.substr(first + 1, second - first - 1)),
                     std::string(rest.substr(second + 1))};
    if (!call_id_valid(call.call_id)) return std::nullopt;
    return call;
}

std::string reply_script(std::string_view call_id, std::string_view result) {
    std::string s;
    // The id is written twice, and 96 covers the fixed text, so the string does not grow again.
    s.reserve(96 + 2 * call_id.size() + result.size());
    // The guards make the script do nothing when the page has no result table or no resolver under
    // this id. Both id and result go in unescaped: the id must have passed call_id_valid, and the
    // result must already be a script expression.
    s += "window.__tarvCallResults && window.__tarvCallResults['";
    s += call_id;
    s += "'] && window.__tarvCallResults['";
    s += call_id;
    s += "'](";
    s += result;
    s += ");";
    return s;
}

std::string json_string(std::string_view text) {
    // Repair comes first so that the quoting sees valid UTF-8. The quoted buffer is owned here and
    // freed once copied.
    const std::string valid = tarv_text::utf8_repaired(text);
    char* quoted = json_quote_for_script(valid.data(), valid.size());
    std::string out(quoted);
    std::free(quoted);
    return out;
}

std::string not_found_result(std::string_view name) {
    std::string text = "Function not found: ";
    text += name;
    return "{\"error\":" + json_string(text) + "}";
}

std::string too_long_result(std::string_view name) {
    std::string text = "Message too long (over " + std::to_string(kMaxBridgeMessage) + " bytes): ";
    text += name;
    return "{\"error\":" + json_string(text) + "}";
}

std::optional<std::string> oversized_reply_script(std::string_view head) {
    if (classify_message(head) != BridgeWord::Call) return std::nullopt;
    // The arguments may be cut short in the head, which does no harm as only the name and id are
    // used. If the second colon lies beyond the head, there is no id to answer.
    const std::optional<CallMessage> call = parse_call(head);
    if (!call) return std::nullopt;
    return reply_script(call->call_id, too_long_result(call->name));
}

std::string cut_tooltip(std::string_view text, size_t max_units) {
    const std::string valid = tarv_text::utf8_repaired(text);
    // The prefix length is measured on the repaired text, so the cut must be made on that same
    // text, as repair can change byte offsets.
    return valid.substr(0, tarv_text::utf16_prefix_bytes(valid, max_units));
}

std::string format_bridge_script(std::string_view script_template, int32_t window_id) {
    std::string out(script_template);
    const size_t at = out.find("%d");
    // Only the first "%d" is replaced, by plain search, so other percent signs in the script need
    // no escaping.
    if (at != std::string::npos) out.replace(at, 2, std::to_string(window_id));
    return out;
}

}  // namespace tarv::gui
