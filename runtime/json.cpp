// JSON text: the exact writer and the lenient reader.
//
// Writer: one space after every colon and comma inside containers, dict keys
// in slot order, five escapes (\t \n \r \" \\), every other byte copied raw,
// integers as "%lld", floats as "%.15g". Texts end at their first NUL, as C
// texts do.
//
// Reader: never fails. Unknown characters read as null without moving, a
// missing closer ends the container at the end of the text, and a pass
// through a list or dict that consumes nothing ends that container. It runs
// on small coroutine stacks with text from outside, so it does not recurse:
// open containers live on an explicit stack, and nesting deeper than
// kJsonMaxDepth reads as null from that level on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/dict_table.h"

namespace {

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

// Escape classes of bytes in a quoted text: 0 copied raw, 1 written as a
// backslash and its letter, 2 ends the text (NUL), 3 written as \u00XX,
// 4 the first byte of U+2028 or U+2029 (then written as \u2028 / \u2029).
struct EscapeTable {
    uint8_t kind[256];
    char letter[256];
    // The writer's form: five escapes, every other byte raw, a NUL ends the
    // text. For script text (`for_script`): every control byte escaped (NUL
    // included), and the two line separators that end a line in older
    // script engines.
    constexpr explicit EscapeTable(bool for_script) : kind(), letter() {
        if (for_script) {
            for (int c = 0; c < 0x20; ++c) kind[c] = 3;
            kind[0xE2] = 4;
        } else {
            kind[0] = 2;
        }
        set('\t', 't');
        set('\n', 'n');
        set('\r', 'r');
        set('"', '"');
        set('\\', '\\');
        if (for_script) {
            set('\b', 'b');
            set('\f', 'f');
        }
    }
    constexpr void set(char c, char escape_letter) {
        kind[static_cast<unsigned char>(c)] = 1;
        letter[static_cast<unsigned char>(c)] = escape_letter;
    }
};
constexpr EscapeTable kEscapes(false);
constexpr EscapeTable kScriptEscapes(true);

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal text of n ending just before `end`; returns its start.
inline char* format_u64_backwards(uint64_t n, char* end) {
    char* p = end;
    while (n >= 100) {
        const unsigned pair = static_cast<unsigned>(n % 100) * 2;
        n /= 100;
        *--p = kDigitPairs[pair + 1];
        *--p = kDigitPairs[pair];
    }
    if (n >= 10) {
        const unsigned pair = static_cast<unsigned>(n) * 2;
        *--p = kDigitPairs[pair + 1];
        *--p = kDigitPairs[pair];
    } else {
        *--p = static_cast<char>('0' + n);
    }
    return p;
}

// Output buffer. `reserved` bytes at the front are left for a string header
// (json_stringify builds its result in place).
class JsonOut {
public:
    explicit JsonOut(size_t reserved, size_t initial) : reserved_(reserved), cap_(reserved + initial) {
        buf_ = static_cast<char*>(rt_malloc(cap_));
        p_ = buf_ + reserved;
    }
    ~JsonOut() { std::free(buf_); }
    JsonOut(const JsonOut&) = delete;
    JsonOut& operator=(const JsonOut&) = delete;

    // Room for n more bytes plus a NUL.
    inline void need(size_t n) {
        if (static_cast<size_t>(cap_ - (p_ - buf_)) < n + 1) grow(n);
    }
    inline void put(char c) {
        need(1);
        *p_++ = c;
    }
    inline void put(const char* s, size_t n) {
        need(n);
        std::memcpy(p_, s, n);
        p_ += n;
    }
    template <size_t N>
    inline void put_lit(const char (&s)[N]) {
        put(s, N - 1);
    }

    size_t length() const { return static_cast<size_t>(p_ - buf_) - reserved_; }
    // Hands the whole block over, NUL-terminated; the caller frees it.
    char* take_block(size_t* capacity_out) {
        need(0);
        *p_ = '\0';
        char* b = buf_;
        *capacity_out = cap_ - reserved_ - 1;
        buf_ = nullptr;
        return b;
    }
    char* text_start() { return buf_ + reserved_; }

    void write_value(Value* v);
    void write_quoted(const char* s, size_t n);
    void write_quoted_for_script(const char* s, size_t n);
    void write_i64(int64_t n);
    void write_double(double x);

private:
    void grow(size_t n) {
        const size_t used = static_cast<size_t>(p_ - buf_);
        size_t cap = cap_ * 2;
        while (cap < used + n + 1) cap *= 2;
        buf_ = static_cast<char*>(rt_realloc(buf_, cap));
        cap_ = cap;
        p_ = buf_ + used;
    }

    size_t reserved_;
    size_t cap_;
    char* buf_;
    char* p_;
};

void JsonOut::write_i64(int64_t n) {
    char tmp[24];
    char* end = tmp + sizeof(tmp);
    char* start;
    if (n < 0) {
        start = format_u64_backwards(0 - static_cast<uint64_t>(n), end);
        *--start = '-';
    } else {
        start = format_u64_backwards(static_cast<uint64_t>(n), end);
    }
    put(start, static_cast<size_t>(end - start));
}

void JsonOut::write_double(double x) {
    char tmp[40];
    const int n = std::snprintf(tmp, sizeof(tmp), "%.15g", x);
    put(tmp, static_cast<size_t>(n));
}

// The quoted form of the first n bytes of s, ending early at a NUL.
void JsonOut::write_quoted(const char* s, size_t n) {
    need(2 * n + 2);
    char* o = p_;
    *o++ = '"';
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i low = _mm_set1_epi8(13);  // bytes 0..13 hold NUL, \t, \n, \r
    while (i + 16 <= n) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                         _mm_cmpeq_epi8(_mm_min_epu8(x, low), x));
        // Room: at most 2 * i + 1 bytes written so far out of 2 * n + 2.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), x);
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (mask == 0) {
            i += 16;
            o += 16;
            continue;
        }
        const unsigned k = static_cast<unsigned>(__builtin_ctz(mask));
        i += k;
        o += k;
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const uint8_t kind = kEscapes.kind[c];
        if (kind == 2) {
            n = i;  // the text ends here
            break;
        }
        if (kind == 1) {
            *o++ = '\\';
            *o++ = kEscapes.letter[c];
        } else {
            *o++ = static_cast<char>(c);
        }
        ++i;
    }
#endif
    for (; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const uint8_t kind = kEscapes.kind[c];
        if (kind == 0) {
            *o++ = static_cast<char>(c);
        } else if (kind == 1) {
            *o++ = '\\';
            *o++ = kEscapes.letter[c];
        } else {
            break;
        }
    }
    *o++ = '"';
    p_ = o;
}

// The quoted form of all n bytes of s for a script (kScriptEscapes).
void JsonOut::write_quoted_for_script(const char* s, size_t n) {
    static constexpr char kHex[] = "0123456789abcdef";
    need(6 * n + 2);
    char* o = p_;
    *o++ = '"';
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const uint8_t kind = kScriptEscapes.kind[c];
        if (kind == 1) {
            *o++ = '\\';
            *o++ = kScriptEscapes.letter[c];
        } else if (kind == 3) {
            std::memcpy(o, "\\u00", 4);
            o[4] = kHex[c >> 4];
            o[5] = kHex[c & 0xF];
            o += 6;
        } else if (kind == 4 && i + 2 < n && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
            std::memcpy(o, static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029", 6);
            o += 6;
            i += 2;
        } else {
            *o++ = static_cast<char>(c);
        }
    }
    *o++ = '"';
    p_ = o;
}

void JsonOut::write_value(Value* v) {
    if (!v) {
        put_lit("null");
        return;
    }
    switch (v->type) {
        case VT_INT:
            write_i64(v->payload.i);
            return;
        case VT_FLOAT:
            write_double(v->payload.f);
            return;
        case VT_BOOL:
            if (v->payload.b) {
                put_lit("true");
            } else {
                put_lit("false");
            }
            return;
        case VT_STRING:
            write_quoted(v->payload.s ? v->payload.s : "", text_length_of(v));
            return;
        case VT_LIST: {
            const ListData* l = v->payload.list;
            put('[');
            for (int32_t i = 0; l && i < l->count; ++i) {
                if (i) put_lit(", ");
                write_value(l->items[i]);
            }
            put(']');
            return;
        }
        case VT_DICT: {
            const DictData* d = v->payload.dict;
            put('{');
            bool first = true;
            const uint32_t words = d ? static_cast<uint32_t>(d->capacity) / 64 : 0;
            for (uint32_t w = 0; w < words; ++w) {
                uint64_t bits = d->used_bits[w];
                while (bits) {
                    const uint32_t i = w * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
                    bits &= bits - 1;
                    if (!first) put_lit(", ");
                    first = false;
                    const DictSlot& s = d->slots[i];
                    write_quoted(s.key, d->key_lengths_full[i]);
                    put_lit(": ");
                    write_value(s.value);
                }
            }
            put('}');
            return;
        }
        default:
            put_lit("null");
            return;
    }
}

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text is NUL-terminated: text[length] == 0. A NUL ends it wherever it
// appears.
class JsonReader {
public:
    JsonReader(const char* text, size_t length) : p_(text), end_(text + length) {}
    Value* parse();

private:
    struct Open {
        Value* container;
        const char* pass_start;  // where the current pass began
        uint32_t slot;           // dicts: slot that receives the pass's value
    };

    inline void skip_space() {
        while (is_space(*p_)) ++p_;
    }
    // Position of the first '"', '\\' or NUL at or after p.
    const char* scan_string_run(const char* p) const;
    Value* read_string();
    // Key text for a dict pass: a slice of the input when it holds no escape
    // (owned stays null), else a heap text in owned.
    void read_key(const char** text, size_t* len, char** owned);
    char* unescape(const char* run_end, size_t* len_out);
    Value* read_number();
    Value* read_literal();

    const char* p_;
    const char* end_;
};

const char* JsonReader::scan_string_run(const char* p) const {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i zero = _mm_setzero_si128();
    auto hits = [&](const char* at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)), _mm_cmpeq_epi8(x, zero));
        return static_cast<unsigned>(_mm_movemask_epi8(hit));
    };
    while (p + 32 <= end_) {
        const unsigned lo = hits(p);
        const unsigned hi = hits(p + 16);
        const unsigned mask = lo | (hi << 16);
        if (mask) return p + __builtin_ctz(mask);
        p += 32;
    }
    if (p + 16 <= end_) {
        const unsigned mask = hits(p);
        if (mask) return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    while (*p != '"' && *p != '\\' && *p != '\0') ++p;
    return p;
}

// Decodes a string whose first escape is at run_end (p_ is just after the
// opening quote). Leaves p_ after the closing quote or at the end of the text.
char* JsonReader::unescape(const char* run_end, size_t* len_out) {
    size_t cap = 256;
    size_t len = static_cast<size_t>(run_end - p_);
    while (cap < len + 2) cap *= 2;
    char* buf = static_cast<char*>(rt_malloc(cap));
    std::memcpy(buf, p_, len);
    const char* p = run_end;
    for (;;) {
        const char c = *p;
        if (c == '"') {
            ++p;
            break;
        }
        if (c == '\0') break;
        // c is a backslash.
        char out;
        const char e = p[1];
        if (e == '\0') {
            out = '\\';  // a backslash at the very end stays
            p += 1;
        } else {
            switch (e) {
                case 'n':
                    out = '\n';
                    break;
                case 'r':
                    out = '\r';
                    break;
                case 't':
                    out = '\t';
                    break;
                default:
                    out = e;  // '"', '\\', '/', 'u' and anything else
                    break;
            }
            p += 2;
        }
        // Room for the byte, the next run and the NUL.
        const char* next = scan_string_run(p);
        const size_t run = static_cast<size_t>(next - p);
        if (len + 1 + run + 1 > cap) {
            while (len + 1 + run + 1 > cap) cap *= 2;
            buf = static_cast<char*>(rt_realloc(buf, cap));
        }
        buf[len++] = out;
        std::memcpy(buf + len, p, run);
        len += run;
        p = next;
    }
    buf[len] = '\0';
    p_ = p;
    *len_out = len;
    return buf;
}

Value* JsonReader::read_string() {
    ++p_;  // opening quote
    const char* run_end = scan_string_run(p_);
    char* text;
    if (*run_end != '\\') {
        const size_t len = static_cast<size_t>(run_end - p_);
        text = rt_strndup(p_, len);
        p_ = *run_end == '"' ? run_end + 1 : run_end;
    } else {
        size_t len;
        text = unescape(run_end, &len);
    }
    return string_value_from_text(text, TEXT_PLAIN);
}

void JsonReader::read_key(const char** text, size_t* len, char** owned) {
    *owned = nullptr;
    if (*p_ != '"') {
        *text = "null";
        *len = 4;
        return;
    }
    ++p_;
    const char* run_end = scan_string_run(p_);
    if (*run_end != '\\') {
        *text = p_;
        *len = static_cast<size_t>(run_end - p_);
        p_ = *run_end == '"' ? run_end + 1 : run_end;
        return;
    }
    *owned = unescape(run_end, len);
    *text = *owned;
}

Value* JsonReader::read_number() {
    const char* start = p_;
    const char* p = p_;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    const char* digits_end = p;
    bool is_float = false;
    if (*p == '.') {
        is_float = true;
        ++p;
        while (*p >= '0' && *p <= '9') ++p;
    }
    if (*p == 'e' || *p == 'E') {
        is_float = true;
        ++p;
        if (*p == '+' || *p == '-') ++p;
        while (*p >= '0' && *p <= '9') ++p;
    }
    p_ = p;
    if (is_float) return value_float(std::strtod(start, nullptr));
    // Integer: atoll's reading of "-?digits". Up to 18 digits cannot
    // overflow; longer runs go to strtoll, which saturates like atoll does.
    const size_t n = static_cast<size_t>(digits_end - digits);
    if (n > 18) return value_int(std::strtoll(start, nullptr, 10));
    int64_t value = 0;
    for (const char* d = digits; d < digits_end; ++d) value = value * 10 + (*d - '0');
    return value_int(negative ? -value : value);
}

Value* JsonReader::read_literal() {
    if (std::strncmp(p_, "true", 4) == 0) {
        p_ += 4;
        return value_bool(true);
    }
    if (std::strncmp(p_, "false", 5) == 0) {
        p_ += 5;
        return value_bool(false);
    }
    if (std::strncmp(p_, "null", 4) == 0) {
        p_ += 4;
        return value_null();
    }
    return value_null();
}

Value* JsonReader::parse() {
    Open local[16];
    Open* open = local;
    int depth = 0;
    Value* v;

next_value:
    skip_space();
    switch (*p_) {
        case '"':
            v = read_string();
            break;
        case '[':
        case '{': {
            if (depth >= kJsonMaxDepth) {
                v = value_null();  // too deep: not entered, nothing consumed
                break;
            }
            const bool is_list = *p_ == '[';
            ++p_;
            skip_space();
            Value* c = is_list ? list_new() : dict_new();
            if (*p_ == (is_list ? ']' : '}')) {
                ++p_;
                v = c;
                break;
            }
            if (depth == 16 && open == local) {
                Open* heap = static_cast<Open*>(rt_malloc(sizeof(Open) * kJsonMaxDepth));
                std::memcpy(heap, local, sizeof(local));
                open = heap;
            }
            open[depth++] = Open{c, p_, 0};
            if (is_list) goto next_item;
            goto next_key;
        }
        case 't':
        case 'f':
        case 'n':
            v = read_literal();
            break;
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            v = read_number();
            break;
        default:
            v = value_null();  // unknown character or the end: no move
            break;
    }

got_value:
    if (depth == 0) {
        if (open != local) std::free(open);
        return v;
    }
    {
        Open& top = open[depth - 1];
        Value* c = top.container;
        const bool is_list = c->type == VT_LIST;
        if (is_list) {
            // The list takes over the reference.
            ListData* l = c->payload.list;
            if (l->count == l->capacity) {
                l->capacity *= 2;
                l->items =
                    static_cast<Value**>(rt_realloc(l->items, sizeof(Value*) * static_cast<size_t>(l->capacity)));
            }
            l->items[l->count++] = v;
        } else {
            DictSlot& s = c->payload.dict->slots[top.slot];
            Value* old = s.value;
            s.value = v;
            value_release(old);
        }
        skip_space();
        const char close = is_list ? ']' : '}';
        bool ends = false;
        if (*p_ == close) {
            ++p_;
            ends = true;
        } else if (*p_ == ',') {
            ++p_;
        } else if (*p_ == '\0') {
            ends = true;
        }
        if (ends || p_ == top.pass_start) {
            v = c;
            --depth;
            goto got_value;
        }
        top.pass_start = p_;
        if (is_list) goto next_item;
    }

next_key : {
    Open& top = open[depth - 1];
    skip_space();
    if (*p_ == '\0') {  // the end of the text ends the dict
        v = top.container;
        --depth;
        goto got_value;
    }
    const char* key;
    size_t key_len;
    char* owned;
    read_key(&key, &key_len, &owned);
    skip_space();
    if (*p_ == ':') ++p_;
    bool inserted;
    top.slot =
        dict_data_slot_for(top.container->payload.dict, key, key_len, fnv1a_inline(key, key_len), owned, &inserted);
    goto next_value;
}

next_item:
    skip_space();
    if (*p_ == '\0') {  // the end of the text ends the list
        v = open[depth - 1].container;
        --depth;
        goto got_value;
    }
    goto next_value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public operations
// ---------------------------------------------------------------------------

char* value_to_json(Value* v) {
    JsonOut out(0, 256);
    out.write_value(v);
    size_t cap;
    return out.take_block(&cap);
}

char* json_quote(const char* text) {
    if (!text) text = "";
    const size_t n = std::strlen(text);
    JsonOut out(0, 2 * n + 3);
    out.write_quoted(text, n);
    size_t cap;
    return out.take_block(&cap);
}

char* json_quote_for_script(const char* text, size_t n) {
    JsonOut out(0, 6 * n + 3);
    out.write_quoted_for_script(text, n);
    size_t cap;
    return out.take_block(&cap);
}

Value* json_stringify(Value* v) {
    // Built in place behind room for a string header: the result is the
    // string value_string would make of the text, without copying it.
    JsonOut out(sizeof(StringHeader), 1024);
    out.write_value(v);
    const size_t len = out.length();
    if (len <= 8) return value_string_n(out.text_start(), len);
    size_t cap;
    char* block = out.take_block(&cap);
    StringHeader* h = reinterpret_cast<StringHeader*>(block);
    h->magic = kStringMagic;
    h->capacity = cap;
    h->length = len;
    h->hash = 0;
    h->hash_known = 0;  // computed when first needed
    std::memset(h->reserved, 0, sizeof(h->reserved));
    return string_value_from_text(block + sizeof(StringHeader), TEXT_HEADER_BACKED);
}

Value* json_parse(Value* s) {
    if (!value_is_string(s) || !s->payload.s) return value_null();
    JsonReader reader(s->payload.s, text_length_of(s));
    return reader.parse();
}
