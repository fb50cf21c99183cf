#include "helper/index_source.h"

#include <chrono>

#include "text/query_bytes.h"

namespace tarv_helper {

const char* source_name(Source s) {
    switch (s) {
        case Source::kIndex:
            return "index";
        case Source::kSnapshot:
            return "snapshot";
        case Source::kWalk:
            break;
    }
    return "walk";
}

namespace {

constexpr std::string_view kUnreadableLine = "__TARV_UNREADABLE__=";

}  // namespace

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The server's whole answer (it ends with the limited marker's line):
// its paths go to out as they are, its closing lines are the caller's.
IndexAnswer pass_on(std::string_view text, Output& out) {
    IndexAnswer a;
    a.source = Source::kIndex;
    text.remove_suffix(1);  // the marker's line break
    size_t cut = text.rfind('\n');
    cut = cut == std::string_view::npos ? 0 : cut + 1;
    a.limited = text.substr(cut) == "__TARV_LIMITED__=1";
    text = text.substr(0, cut);
    if (!text.empty()) {
        const std::string_view body = text.substr(0, text.size() - 1);
        size_t at = body.rfind('\n');
        at = at == std::string_view::npos ? 0 : at + 1;
        const std::string_view line = body.substr(at);
        if (line.substr(0, kUnreadableLine.size()) == kUnreadableLine &&
            tarv_text::parse_count(line.substr(kUnreadableLine.size()), a.unreadable))
            text = text.substr(0, at);
    }
    out.write(text.data(), text.size());
    return a;
}

}  // namespace tarv_helper
