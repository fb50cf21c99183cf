#include "app/update/versions.h"

#include "app/support.h"
#include "runtime/handle.h"

namespace app {

namespace {

constexpr const char* kSource = "app/versions.cpp";

using tarv::FrameScope;
using tarv::Ref;

// The one-byte string at i of s.
Value* byte_at(Value* s, int64_t i) {
    Ref start(value_int(i));
    Ref one(value_int(1));
    return string_substr(s, start, one);
}

bool is_digit_char(Value* c, Value* zero, Value* nine) {
    Ref ge(value_ge(c, zero));
    Ref le(value_le(c, nine));
    return value_truthy(ge) && value_truthy(le);
}

int64_t length_of(Value* s) {
    Ref n(value_len(s));
    return value_as_i64(n);
}

}  // namespace

Value* digits_only(Value* value) {
    FrameScope f(kSource, "digits_only", {value});
    f.line(__LINE__);
    Ref s(value_to_string(value));
    Ref out = text("");
    Ref zero = text("0");
    Ref nine = text("9");
    int64_t n = length_of(s);
    for (int64_t i = 0; i < n; ++i) {
        f.line(__LINE__);
        Ref c(byte_at(s, i));
        f.line(__LINE__);
        if (is_digit_char(c, zero, nine)) out = value_add(out, c);
    }
    f.line(__LINE__);
    return out.release();
}

Value* version_number(Value* value) {
    FrameScope f(kSource, "version_number", {value});
    f.line(__LINE__);
    Ref d(digits_only(value));
    f.line(__LINE__);
    if (is_empty_text(d)) return value_int(0);
    f.line(__LINE__);
    return int_of(d);
}

Value* first_non_empty_line(Value* value) {
    FrameScope f(kSource, "first_non_empty_line", {value});
    f.line(__LINE__);
    Ref s(value_to_string(value));
    Ref newline = text("\n");
    Ref lines(string_split(s, newline));
    int64_t n = length_of(lines);
    for (int64_t i = 0; i < n; ++i) {
        f.line(__LINE__);
        Ref t(trimmed_line(lines, i));
        f.line(__LINE__);
        if (!is_empty_text(t)) return t.release();
    }
    f.line(__LINE__);
    return value_string("");
}

Value* decode_ascii_codes_text(Value* value) {
    FrameScope f(kSource, "decode_ascii_codes_text", {value});
    f.line(__LINE__);
    Ref raw(value_to_string(value));
    Ref s(string_trim(raw));
    if (is_empty_text(s)) return value_string("");
    f.line(__LINE__);
    Ref cr = text("\r");
    Ref lf = text("\n");
    Ref space = text(" ");
    s = string_replace(s, cr, space);
    s = string_replace(s, lf, space);
    f.line(__LINE__);
    Ref parts(string_split(s, space));
    Ref codes(list_new());
    Ref zero = text("0");
    Ref nine = text("9");
    int64_t n = length_of(parts);
    for (int64_t i = 0; i < n; ++i) {
        f.line(__LINE__);
        Ref part(value_index_get_at(parts, i));
        Ref p(string_trim(part));
        if (is_empty_text(p)) continue;
        f.line(__LINE__);
        int64_t plen = length_of(p);
        for (int64_t j = 0; j < plen; ++j) {
            Ref c(byte_at(p, j));
            if (!is_digit_char(c, zero, nine)) return value_string("");
        }
        f.line(__LINE__);
        Ref code(int_of(p));
        int64_t v = value_as_i64(code);
        if (v < 0 || v > 255) return value_string("");
        f.line(__LINE__);
        Ref kept(list_append(codes, code));
    }
    f.line(__LINE__);
    int64_t count = length_of(codes);
    if (count < 6) return value_string("");
    f.line(__LINE__);
    Ref out = text("");
    for (int64_t i = 0; i < count; ++i) {
        f.line(__LINE__);
        Ref code(value_index_get_at(codes, i));
        int64_t v = value_as_i64(code);
        if (v == 0) continue;
        if (v < 32 || v > 126) return value_string("");
        f.line(__LINE__);
        Ref c(char_from_code(code));
        out = value_add(out, c);
    }
    f.line(__LINE__);
    return string_trim(out);
}

Value* normalize_version_text(Value* value) {
    FrameScope f(kSource, "normalize_version_text", {value});
    f.line(__LINE__);
    Ref t(trimmed_text(value));
    if (is_empty_text(t)) return value_string("");
    f.line(__LINE__);
    Ref d(decode_ascii_codes_text(t));
    if (!is_empty_text(d)) t = d.release();
    f.line(__LINE__);
    return first_non_empty_line(t);
}

}  // namespace app
