/*
 * Writes the build stamp and the desktop folders into the page as JSON before the window shows it.
 * page_for_window drives the work: it gathers the folders, has page_startup_json turn them into
 * script-safe text and lets page_with_startup splice that text into the page.
 */
#include "app/program/page_startup.h"

#include "app/support.h"
#include "scope/scope.h"
#include "text/percent.h"

namespace app {
namespace {

// Searched for byte for byte, so the page must contain exactly this text. kElementStart repeats
// its opening tag, and the two must change together.
constexpr std::string_view kEmptyElement = "<script id=\"tarvStartup\" type=\"application/json\">{}</script>";
constexpr std::string_view kElementStart = "<script id=\"tarvStartup\" type=\"application/json\">";

// A JSON string literal of text for a script element: quotes, backslashes
// and control characters escaped, and the characters that could close or
// open markup too. Other bytes pass (the page is UTF-8).
void append_quoted(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        // Where char is signed, a UTF-8 byte such as 0xE6 would be negative, pass the c < 0x20
        // test and index kHex out of range.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    out += '"';
}

}  // namespace

std::string page_startup_json(std::string_view version, const std::vector<std::string>& desktops) {
    std::string out = "{\"version\":";
    append_quoted(out, version);
    out += ",\"desktops\":[";
    std::string encoded;
    for (size_t i = 0; i < desktops.size(); ++i) {
        const std::string& d = desktops[i];
        // An encoded byte takes at most three characters, so the buffer is sized for the worst
        // case, then cut to the length percent_encode returns.
        encoded.resize(3 * d.size());
        encoded.resize(tarv_text::percent_encode(d.data(), d.size(), encoded.data()));
        if (i > 0) out += ',';
        append_quoted(out, encoded);
    }
    out += "]}";
    return out;
}

std::string page_with_startup(std::string_view page, std::string_view json) {
    const size_t at = page.find(kEmptyElement);
    if (at == std::string_view::npos) return std::string(page);
    std::string out;
    out.reserve(page.size() + json.size());
    out.append(page.substr(0, at));
    out.append(kElementStart);
    out.append(json);
    out.append("</script>");
    out.append(page.substr(at + kEmptyElement.size()));
    return out;
}

std::vector<std::string> desktop_search_roots() {
    return tarv_scope::desktop_folders(tarv_scope::process_search_environment());
}

Value* page_for_window(Value* page, Value* version) {
    const std::string filled =
        page_with_startup(text_of(page), page_startup_json(text_of(version), desktop_search_roots()));
    return value_string_n(filled.data(), filled.size());
}

}  // namespace app
