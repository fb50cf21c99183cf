// Fuzzes the string builtins and string '+' against plain std::string
// reference computations and round-trip properties. Every input must also
// leave no heap Value behind.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/internal.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& s) {
    std::fprintf(stderr, "string_fuzz: %s (input %zu bytes: %.200s)\n", what, s.size(), s.c_str());
    std::abort();
}

// Texts are C texts: keep the bytes before the first NUL.
std::string c_text(std::string s) {
    const size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    return s;
}

std::string text(Value* v) {
    if (!v || v->type != VT_STRING) fail("expected a string Value", "");
    return std::string(v->payload.s ? v->payload.s : "");
}

// Takes over v, returns its text.
std::string take(Value* v) {
    std::string s = text(v);
    value_release(v);
    return s;
}

std::string reference_replace(const std::string& s, const std::string& from, const std::string& to) {
    if (from.empty()) return s;
    std::string out;
    size_t at = 0;
    for (;;) {
        const size_t hit = s.find(from, at);
        if (hit == std::string::npos) break;
        out.append(s, at, hit - at);
        out += to;
        at = hit + from.size();
    }
    out.append(s, at, std::string::npos);
    return out;
}

void check(Value* s_val, const std::string& s, const std::string& other, char sep_byte, int64_t start, int64_t count) {
    const int64_t len = static_cast<int64_t>(s.size());

    // substr: clamped bounds, and the bytes are those of s.
    {
        Value* a = value_int(start);
        Value* c = value_int(count);
        const std::string got = take(string_substr(s_val, a, c));
        value_release(a);
        value_release(c);
        const int64_t from = start < 0 ? 0 : start;
        std::string expected;
        if (from < len) {
            const int64_t n = count < 0 ? 0 : (count > len - from ? len - from : count);
            expected = s.substr(static_cast<size_t>(from), static_cast<size_t>(n));
        }
        if (got != expected) fail("substr", s);
        if (static_cast<int64_t>(got.size()) > len) fail("substr longer than its text", s);
        Value* piece = value_string(got.c_str());
        if (value_contains(s_val, piece) != value_bool(true)) fail("substr not contained", s);
        value_release(piece);
    }

    // split then join with the same separator gives the text back, for a
    // one-byte separator and for a longer one.
    for (const std::string& sep : {std::string(1, sep_byte), other}) {
        if (sep.empty() || sep.find('\0') != std::string::npos) continue;
        Value* sep_val = value_string(sep.c_str());
        Value* parts = string_split(s_val, sep_val);
        if (!value_is_list(parts)) fail("split gave no list", s);
        // n separators give n + 1 pieces, none holding the separator when it
        // is one byte.
        if (sep.size() == 1) {
            int64_t seps = 0;
            for (char ch : s) seps += ch == sep[0];
            if (parts->payload.list->count != seps + 1) fail("split piece count", s);
        }
        const std::string joined = take(string_join(parts, sep_val));
        if (joined != s) fail("split/join round trip", s);
        value_release(parts);
        value_release(sep_val);
    }

    // Splitting by the empty text gives one piece per byte.
    {
        Value* empty = value_string("");
        Value* bytes = string_split(s_val, empty);
        if (bytes->payload.list->count != len) fail("split by empty text", s);
        Value* rejoined = string_join(bytes, empty);
        if (text(rejoined) != s) fail("byte split/join round trip", s);
        value_release(rejoined);
        value_release(bytes);
        value_release(empty);
    }

    // replace: old == new is the identity; otherwise as the reference.
    {
        Value* o = value_string(other.c_str());
        if (take(string_replace(s_val, o, o)) != s) fail("replace with old == new", s);
        const std::string to = other.size() > 1 ? other.substr(1) : std::string("#");
        Value* t = value_string(to.c_str());
        if (take(string_replace(s_val, o, t)) != reference_replace(s, other, to)) fail("replace", s);
        value_release(t);
        value_release(o);
    }

    // lower / upper keep the length and touch only ASCII letters.
    {
        const std::string lower = take(string_lower(s_val));
        const std::string upper = take(string_upper(s_val));
        if (lower.size() != s.size() || upper.size() != s.size()) fail("case length", s);
        for (size_t i = 0; i < s.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            const char l = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : s[i];
            const char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : s[i];
            if (lower[i] != l || upper[i] != u) fail("case mapping", s);
        }
    }

    // trim: a piece of s with no white space at either end; trimming again
    // changes nothing.
    {
        Value* trimmed_val = string_trim(s_val);
        const std::string trimmed = text(trimmed_val);
        auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
        size_t b = 0, e = s.size();
        while (b < e && white(s[b])) ++b;
        while (e > b && white(s[e - 1])) --e;
        if (trimmed != s.substr(b, e - b)) fail("trim", s);
        if (take(string_trim(trimmed_val)) != trimmed) fail("trim twice", s);
        value_release(trimmed_val);
    }

    // starts_with every prefix; path pieces are suffixes.
    {
        const size_t cut = static_cast<size_t>(count < 0 ? 0 : count) % (s.size() + 1);
        Value* prefix = value_string(s.substr(0, cut).c_str());
        if (string_starts_with(s_val, prefix) != value_bool(true)) fail("starts_with prefix", s);
        value_release(prefix);
        const std::string base = take(path_basename(s_val));
        const std::string ext = take(path_extension(s_val));
        if (s.size() < base.size() || s.compare(s.size() - base.size(), base.size(), base) != 0) {
            fail("basename not a suffix", s);
        }
        if (s.size() < ext.size() || s.compare(s.size() - ext.size(), ext.size(), ext) != 0) {
            fail("extension not a suffix", s);
        }
        if (base.find('/') != std::string::npos || base.find('\\') != std::string::npos) {
            fail("basename holds a separator", s);
        }
    }

    // '+' chains: a temporary grows in place; operands held elsewhere (here
    // an extra reference, as a variable holds one) stay as they were.
    {
        value_retain(s_val);
        Value* o = value_string(other.c_str());
        Value* acc = value_add(s_val, o);
        for (int i = 0; i < 3; ++i) {
            Value* next = value_add(acc, o);
            value_release(acc);
            acc = next;
        }
        if (text(acc) != s + other + other + other + other) fail("concatenation", s);
        if (string_length(acc) != s.size() + 4 * other.size()) fail("concatenation length", s);
        if (text(s_val) != s || text(o) != other) fail("concatenation changed an operand", s);
        value_release(acc);
        value_release(o);
        value_release(s_val);
    }

    // Comparison: the sign of a byte-wise comparison.
    {
        Value* o = value_string(other.c_str());
        const int c = s.compare(other);
        const int expected = c < 0 ? -1 : (c > 0 ? 1 : 0);
        if (value_compare(s_val, o) != expected) fail("compare", s);
        if ((value_eq(s_val, o) == value_bool(true)) != (s == other)) fail("equality", s);
        value_release(o);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    runtime_statics_init();
    FuzzedDataProvider in(data, size);
    const char sep_byte = static_cast<char>(in.ConsumeIntegral<uint8_t>());
    const int64_t start = in.ConsumeIntegralInRange<int64_t>(-4, 300);
    const int64_t count = in.ConsumeIntegralInRange<int64_t>(-4, 300);
    const std::string other = c_text(in.ConsumeRandomLengthString(64));
    const std::string s = c_text(in.ConsumeRemainingBytesAsString());

    const int64_t live_before = runtime_live_values();
    // Both kinds of text: header-backed (value_string) and plain (adopted).
    Value* backed = value_string(s.c_str());
    Value* plain = value_string_adopt(rt_strndup(s.data(), s.size()));
    check(backed, s, other, sep_byte, start, count);
    check(plain, s, other, sep_byte, start, count);
    value_release(plain);
    value_release(backed);
    if (runtime_live_values() != live_before) {
        std::fprintf(stderr, "string_fuzz: %lld heap Values leaked\n",
                     static_cast<long long>(runtime_live_values() - live_before));
        std::abort();
    }
    return 0;
}
