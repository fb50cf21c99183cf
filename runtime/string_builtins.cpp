// The string builtins the application calls: case mapping, replace, split,
// join, prefix test, substring, trim, byte codes and path pieces.
#include <cstring>

#include "runtime/internal.h"
#include "text/bytes.h"

namespace {

bool is_string(const Value* v) { return v && v->type == VT_STRING; }

// Text and byte length of a string Value (null text reads as "").
struct Text {
    const char* p;
    size_t n;
};

// The caller must have checked that v is a string. The pointer is borrowed from v.
Text text_of(const Value* v) {
    if (!v->payload.s) return {"", 0};
    return {v->payload.s, text_length_of(v)};
}

Value* empty_string() { return value_string_n("", 0); }

// White space of the C library's isspace in the default C locale.
bool is_c_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// First occurrence of needle (m > 0 bytes) in hay[from, n), or n.
size_t find_bytes(const char* hay, size_t n, size_t from, const char* needle, size_t m) {
    if (m > n || from > n - m) return n;
    const char* hit = bytes_find(hay + from, n - from, needle, m);
    return hit ? static_cast<size_t>(hit - hay) : n;
}

Value* adopt_copy(const char* p, size_t n) { return value_string_adopt(rt_strndup(p, n)); }

// A list Value with room for count items and none stored yet.
Value* list_with_room(size_t count) {
    Value* list = value_alloc(VT_LIST);
    ListData* l = static_cast<ListData*>(rt_malloc(sizeof(ListData)));
    const size_t cap = count > 8 ? count : 8;
    l->items = static_cast<Value**>(rt_malloc(cap * sizeof(Value*)));
    l->count = 0;
    l->capacity = static_cast<int32_t>(cap);
    list->payload.list = l;
    return list;
}

// Takes over the caller's reference without retaining it, unlike list_append, and does not check
// capacity: the list must have been made with enough room.
void list_put(Value* list, Value* owned_item) {
    ListData* l = list->payload.list;
    l->items[l->count++] = owned_item;
}

// Piece of the one-byte separator mode: interned when short, else a
// header-backed text whose capacity equals its length.
Value* split_piece_short_sep(const char* p, size_t n) {
    if (n <= 8) {
        if (Value* v = string_intern(p, n, fnv1a(p, n))) return v;
    }
    return string_value_from_text(text_block_alloc(p, n, n, 0, false), TEXT_HEADER_BACKED);
}

// Only ASCII letters change, whatever the locale. Bytes from 0x80 up pass through, so UTF-8
// sequences survive and the length stays the same.
Value* map_bytes(Value* s, bool upper) {
    if (!is_string(s)) return empty_string();
    const Text t = text_of(s);
    char* out = rt_strndup(t.p, t.n);
    for (size_t i = 0; i < t.n; ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (upper && c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
    }
    return value_string_adopt(out);
}

}  // namespace

Value* string_lower(Value* s) { return map_bytes(s, false); }
Value* string_upper(Value* s) { return map_bytes(s, true); }

// Works in two passes: the first counts matches so that the output can be allocated once at its
// exact size, the second copies. Matches do not overlap, as the search resumes after each one:
// "aa" occurs once in "aaa".
Value* string_replace(Value* s, Value* old_text, Value* new_text) {
    if (!is_string(s) || !is_string(old_text) || !is_string(new_text)) return empty_string();
    const Text src = text_of(s);
    const Text from = text_of(old_text);
    const Text to = text_of(new_text);
    // An empty search text would match everywhere without advancing, so the source is returned
    // unchanged.
    if (from.n == 0) return value_string_n(src.p, src.n);

    size_t hits = 0;
    for (size_t at = find_bytes(src.p, src.n, 0, from.p, from.n); at < src.n;
         at = find_bytes(src.p, src.n, at + from.n, from.p, from.n)) {
        ++hits;
    }
    if (hits == 0) return value_string_n(src.p, src.n);

    // Replacing "," by "--" in "a,b,c" gives 5 - 2 * 1 + 2 * 2 = 7 bytes.
    const size_t size = src.n - hits * from.n + hits * to.n;
    char* out = static_cast<char*>(rt_malloc(size + 1));
    size_t w = 0;
    size_t r = 0;
    // Here r is the end of the last match in the source and w the end of the output. Each round
    // copies the gap before the match, then the replacement.
    for (size_t at = find_bytes(src.p, src.n, 0, from.p, from.n); at < src.n;
         at = find_bytes(src.p, src.n, r, from.p, from.n)) {
        std::memcpy(out + w, src.p + r, at - r);
        w += at - r;
        std::memcpy(out + w, to.p, to.n);
        w += to.n;
        r = at + from.n;
    }
    // The tail after the last match has no match to trigger its copy.
    std::memcpy(out + w, src.p + r, src.n - r);
    w += src.n - r;
    out[w] = '\0';
    return value_string_adopt(out);
}

// The result is a fresh list in every case, empty when either argument is not a string.
Value* string_split(Value* s, Value* sep) {
    if (!is_string(s) || !is_string(sep)) return list_with_room(0);
    const Text t = text_of(s);
    const Text d = text_of(sep);

    // An empty separator splits into single bytes, so a multi-byte UTF-8 character becomes several
    // items, and an empty text gives an empty list.
    if (d.n == 0) {
        Value* list = list_with_room(t.n);
        for (size_t i = 0; i < t.n; ++i) {
            // One byte as value_string sees it: a NUL byte reads as "".
            list_put(list, value_string_n(t.p + i, t.p[i] ? 1 : 0));
        }
        return list;
    }

    // There is one piece more than there are separators, and empty pieces are kept: "a,,b" gives
    // "a", "" and "b", while an empty text gives one empty piece.
    size_t pieces = 1;
    for (size_t at = find_bytes(t.p, t.n, 0, d.p, d.n); at < t.n; at = find_bytes(t.p, t.n, at + d.n, d.p, d.n)) {
        ++pieces;
    }
    Value* list = list_with_room(pieces);
    size_t start = 0;
    for (size_t k = 0; k < pieces; ++k) {
        // The last piece runs to the end of the text, so no search is needed for it.
        const size_t end = k + 1 < pieces ? find_bytes(t.p, t.n, start, d.p, d.n) : t.n;
        if (d.n == 1) {
            list_put(list, split_piece_short_sep(t.p + start, end - start));
        } else {
            list_put(list, adopt_copy(t.p + start, end - start));
        }
        start = end + d.n;
    }
    return list;
}

// Items of any kind are joined by their display text. A separator that is not a string counts as
// empty.
Value* string_join(Value* list, Value* sep) {
    if (!list || list->type != VT_LIST || !list->payload.list) return empty_string();
    const ListData* l = list->payload.list;
    if (l->count == 0) return empty_string();
    Text d{"", 0};
    if (is_string(sep)) d = text_of(sep);
    TextBuffer out;
    for (int32_t i = 0; i < l->count; ++i) {
        if (i) out.append(d.p, d.n);
        display_text_append(out, l->items[i]);
    }
    return value_string_adopt(out.take());
}

Value* string_starts_with(Value* s, Value* prefix) {
    if (!is_string(s) || !is_string(prefix)) return value_bool(false);
    const Text t = text_of(s);
    const Text p = text_of(prefix);
    // The length test must come first, or memcmp could read past the end of the text. An empty
    // prefix matches every string.
    return value_bool(p.n <= t.n && std::memcmp(t.p, p.p, p.n) == 0);
}

Value* string_substr(Value* s, Value* start, Value* count) {
    if (!is_string(s)) return empty_string();
    const Text t = text_of(s);
    int64_t from = value_as_i64(start);
    int64_t n = value_as_i64(count);
    // A negative start moves to 0 without shortening the count: start -2 and count 3 on "hello"
    // give "hel".
    if (from < 0) from = 0;
    if (static_cast<uint64_t>(from) >= t.n) return empty_string();
    if (n < 0) n = 0;
    // Comparing the count with the bytes left avoids adding start and count, which could overflow.
    // On "hello", start 3 and count 10 leave room for 2, giving "lo".
    const uint64_t room = t.n - static_cast<uint64_t>(from);
    if (static_cast<uint64_t>(n) > room) n = static_cast<int64_t>(room);
    return adopt_copy(t.p + from, static_cast<size_t>(n));
}

Value* string_trim(Value* s) {
    if (!is_string(s)) return empty_string();
    const Text t = text_of(s);
    size_t b = 0;
    size_t e = t.n;
    while (b < e && is_c_space(static_cast<unsigned char>(t.p[b]))) ++b;
    while (e > b && is_c_space(static_cast<unsigned char>(t.p[e - 1]))) --e;
    // A text of white space alone ends with b equal to e. Otherwise "  hi " gives b = 2 and e = 4.
    if (b == e) return empty_string();
    return adopt_copy(t.p + b, e - b);
}

Value* char_from_code(Value* code) {
    // The initial -1 makes every other kind of value fail the range test below.
    int64_t c = -1;
    if (code && (code->type == VT_INT || code->type == VT_FLOAT || code->type == VT_BOOL || code->type == VT_STRING)) {
        c = value_as_i64(code);
    }
    // Code 0 is refused along with out-of-range codes. Codes 128 to 255 yield a single raw byte,
    // not a UTF-8 encoded character.
    if (c <= 0 || c > 255) return empty_string();
    const char byte = static_cast<char>(static_cast<unsigned char>(c));
    return value_string_n(&byte, 1);
}

Value* first_char_code(Value* s) {
    if (!is_string(s)) return value_int(0);
    const Text t = text_of(s);
    if (t.n == 0) return value_int(0);
    // The cast keeps bytes above 127 positive where char is signed: 0xC3 gives 195. Empty text and
    // non-strings give 0.
    return value_int(static_cast<unsigned char>(t.p[0]));
}

Value* path_extension(Value* s) {
    if (!is_string(s)) return empty_string();
    const Text t = text_of(s);
    const char* dot = bytes_find_last(t.p, t.n, '.');
    // A leading dot does not start an extension, so ".profile" gives "". The result leaves out the
    // dot: "a.tar.gz" gives "gz", and "name." gives "".
    if (!dot || dot == t.p) return empty_string();
    const size_t at = static_cast<size_t>(dot - t.p);
    return value_string_n(t.p + at + 1, t.n - at - 1);
}

Value* path_basename(Value* s) {
    if (!is_string(s)) return empty_string();
    const Text t = text_of(s);
    size_t from = 0;
    // Scans backwards for the last separator, accepting both slashes on every platform. As i is
    // one past the byte tested, it is already the start of the name. Without a separator the whole
    // text is returned; "dir/" gives "".
    for (size_t i = t.n; i > 0; --i) {
        if (t.p[i - 1] == '/' || t.p[i - 1] == '\\') {
            from = i;
            break;
        }
    }
    return value_string_n(t.p + from, t.n - from);
}
