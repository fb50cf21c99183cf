#include "page/runnable_kinds.h"

#include <cstddef>

extern const char* const tarv_runnable_kinds[];
extern const std::size_t tarv_runnable_kind_count;

namespace tarv_page {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::vector<std::string_view> runnable_kinds() {
    return std::vector<std::string_view>(tarv_runnable_kinds, tarv_runnable_kinds + tarv_runnable_kind_count);
}

std::string kind_of_path(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == base.size()) return "";
    std::string_view ext = base.substr(dot);
    while (!ext.empty() && is_blank(ext.back())) ext.remove_suffix(1);
    std::string kind;
    for (size_t i = 0; i < ext.size(); ++i) {
        const char c = ext[i];
        // The page lowers letters the way JavaScript does; the one letter
        // outside ASCII that lowers into a kind's letters is the Kelvin sign.
        if (ext.substr(i, 3) == "\xE2\x84\xAA") {
            kind.push_back('k');
            i += 2;
        } else {
            kind.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
        }
    }
    return kind;
}

bool is_runnable_path(std::string_view path) {
    const std::string kind = kind_of_path(path);
    if (kind.empty()) return false;
    for (size_t i = 0; i < tarv_runnable_kind_count; ++i)
        if (kind == tarv_runnable_kinds[i]) return true;
    return false;
}

}  // namespace tarv_page
