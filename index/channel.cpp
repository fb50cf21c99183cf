// The channel's lines, read and written the same way on every platform.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "index/channel.h"
#include "index/channel_exchange.h"
#include "text/query_bytes.h"

namespace tarv_index {

namespace {

// Only its length is used, in ask_search's size check; the two accepted marker lines are spelled
// out there again, so a change here must be made there too.
constexpr std::string_view kLimitedMarker = "__TARV_LIMITED__=";

// The line break is part of the text, since ask_search compares the whole reply with it.
constexpr char kNotReady[] = "__TARV_NOT_READY__\n";

// Takes one number off the front of rest. last states whether the line must end here: "12 3" with
// last false gives 12 and leaves "3", but with last true is refused, so a missing or extra field
// fails the line. rest moves on only after success.
bool parse_number(std::string_view& rest, uint64_t& out, bool last) {
    const size_t sp = rest.find(' ');
    if (last != (sp == std::string_view::npos)) return false;
    if (!tarv_text::parse_count(rest.substr(0, sp), out)) return false;
    rest = last ? std::string_view() : rest.substr(sp + 1);
    return true;
}

}  // namespace

std::string status_line(const LiveStatus& s) {
    switch (s.state) {
        case LiveState::kReady:
            // A negative time is written as 0, because parse_status_line reads the field as an
            // unsigned number.
            return "ready " + std::to_string(s.files) + " " + std::to_string(s.folders) + " " +
                   std::to_string(s.updated_unix < 0 ? 0 : s.updated_unix);
        case LiveState::kBuilding:
            return "building " + std::to_string(s.files_so_far);
        case LiveState::kLoading:
            return "loading";
        case LiveState::kUnavailable:
            break;
    }
    // parse_status_line refuses "unavailable" without a reason, so an empty one gets a word.
    std::string why = s.why.empty() ? "unknown" : s.why;
    // The reply is one line; a break inside the reason would make the client refuse it.
    for (char& c : why)
        if (c == '\n' || c == '\r') c = ' ';
    return "unavailable " + why;
}

std::optional<LiveStatus> parse_status_line(std::string_view line) {
    LiveStatus s;
    const size_t sp = line.find(' ');
    const std::string_view word = line.substr(0, sp);
    std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    if (line.find('\n') != std::string_view::npos) return std::nullopt;
    // The word must stand alone: "loading " with a trailing space is refused.
    if (word == "loading" && sp == std::string_view::npos) {
        s.state = LiveState::kLoading;
        return s;
    }
    if (word == "building") {
        s.state = LiveState::kBuilding;
        if (!parse_number(rest, s.files_so_far, true)) return std::nullopt;
        return s;
    }
    if (word == "ready") {
        s.state = LiveState::kReady;
        uint64_t t = 0;
        // Each call consumes its field, so the order here is the order on the line. The bound on t
        // keeps the cast to int64_t from turning negative.
        if (!parse_number(rest, s.files, false) || !parse_number(rest, s.folders, false) ||
            !parse_number(rest, t, true) || t > uint64_t(INT64_MAX))
            return std::nullopt;
        s.updated_unix = int64_t(t);
        return s;
    }
    if (word == "unavailable" && !rest.empty()) {
        s.state = LiveState::kUnavailable;
        s.why = std::string(rest);
        return s;
    }
    return std::nullopt;
}

std::optional<Request> parse_request(std::string_view line) {
    Request r;
    // A fresh Request is already of kind kStatus.
    if (line == "status") return r;
    constexpr std::string_view kSearch = "search ";
    if (line.substr(0, kSearch.size()) != kSearch) return std::nullopt;
    std::string_view rest = line.substr(kSearch.size());
    // The query travels as decimals joined by commas, so the first space ends it: "search 97,98
    // 10" splits into "97,98" and "10".
    const size_t sp = rest.find(' ');
    if (sp == std::string_view::npos) return std::nullopt;
    r.kind = Request::kSearch;
    if (!tarv_text::parse_query_bytes(rest.substr(0, sp), r.query)) return std::nullopt;
    if (!tarv_text::parse_count(rest.substr(sp + 1), r.max_results)) return std::nullopt;
    return r;
}

std::string request_line(const Request& r) {
    if (r.kind == Request::kStatus) return "status\n";
    return "search " + tarv_text::query_bytes_csv(r.query) + " " + std::to_string(r.max_results) + "\n";
}

const char* not_ready_line() { return kNotReady; }

// Only the exact value "off" counts; unset, empty or "OFF" leaves the index on.
bool index_turned_off() {
    const char* v = getenv("TARVVOVAD_INDEX");
    return v && strcmp(v, "off") == 0;
}

std::optional<LiveStatus> ask_status(const std::string& path, int timeout_ms) {
    Request r;
    const std::optional<std::string> reply = exchange(path, r, timeout_ms, timeout_ms);
    // A reply without its final line break was cut short and counts as no answer.
    if (!reply || reply->empty() || reply->back() != '\n') return std::nullopt;
    return parse_status_line(std::string_view(*reply).substr(0, reply->size() - 1));
}

std::optional<SearchReply> ask_search(const std::string& path, std::string_view query, uint64_t max_results,
                                      int timeout_ms, int first_byte_ms) {
    Request r;
    r.kind = Request::kSearch;
    r.query = std::string(query);
    r.max_results = max_results;
    std::optional<std::string> reply = exchange(path, r, timeout_ms, first_byte_ms);
    if (!reply) return std::nullopt;
    SearchReply s;
    // The server answered but has no generation yet: a reply with ready false, unlike the nullopt
    // of no usable answer.
    if (*reply == not_ready_line()) return s;
    // A whole answer ends with the limited marker's line.
    const std::string_view text(*reply);
    // The 2 stands for the digit and the line break, and also keeps size() - 2 below from
    // wrapping.
    if (text.size() < kLimitedMarker.size() + 2 || text.back() != '\n') return std::nullopt;
    // Searching from before the final line break finds the one ahead of the last line; with no
    // results there is none, and the marker starts at 0.
    const size_t last = text.rfind('\n', text.size() - 2);
    const std::string_view marker = text.substr(last == std::string_view::npos ? 0 : last + 1);
    if (marker != "__TARV_LIMITED__=0\n" && marker != "__TARV_LIMITED__=1\n") return std::nullopt;
    s.ready = true;
    // text and marker are views into *reply, so it is moved only after their last use.
    s.text = std::move(*reply);
    return s;
}

}  // namespace tarv_index
