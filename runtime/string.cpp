// String Values: construction, header-backed text blocks and concatenation
// with growth in place.
#include <cstdlib>
#include <cstring>

#include "runtime/internal.h"

namespace {

constexpr size_t kInternedStringMax = 8;   // value_string interns up to this
constexpr size_t kInternedConcatMax = 12;  // string_concat interns up to this
constexpr size_t kMinHeaderCapacity = 32;

// Capacity of a new concatenation result holding total bytes.
size_t concat_capacity(size_t total) {
    if (total <= 15) return 64;
    if (total <= 63) return 128;
    if (total <= 255) return 2 * total;
    if (total <= 4095) return total + total / 2;
    return total + 2048;
}

// A borrowed or temporary text with its length.
struct Operand {
    const char* text;
    size_t length;
    char* owned;  // temporary display text, freed by the operation
};

// A string is borrowed, so its text lasts only as long as v keeps it. Any other value, null
// included, is rendered to a malloc'd text that the caller must free or hand on.
Operand operand_of(Value* v) {
    if (v && v->type == VT_STRING) {
        const char* s = v->payload.s ? v->payload.s : "";
        return {s, text_length_of(v), nullptr};
    }
    char* t = value_to_cstr(v);
    return {t, std::strlen(t), t};
}

}  // namespace

// Returns the address of the text, which lies just past the header, so the result must not be
// passed to free() itself. Capacity counts text bytes only; the NUL has its own extra byte. With
// no source or a zero len the block starts empty, its hash marked unknown.
char* text_block_alloc(const char* source, size_t len, size_t capacity, uint32_t hash, bool hash_supplied) {
    if (capacity < len) capacity = len;
    char* block = static_cast<char*>(rt_calloc(1, capacity + sizeof(StringHeader) + 1));
    StringHeader* h = reinterpret_cast<StringHeader*>(block);
    h->magic = kStringMagic;
    h->capacity = capacity;
    h->length = len;
    char* text = block + sizeof(StringHeader);
    if (source && len > 0) {
        std::memcpy(text, source, len);
        h->hash = hash_supplied ? hash : fnv1a(source, len);
        h->hash_known = 1;
    } else {
        h->hash = 0;
        h->hash_known = 0;
    }
    text[len] = '\0';
    return text;
}

// Takes ownership of text. The kind must match how the text was allocated, since string_concat
// steps back from the text to a header on the strength of it.
Value* string_value_from_text(char* text, TextKind kind) {
    Value* v = value_alloc(VT_STRING);
    v->payload.s = text;
    v->text_kind = kind;
    return v;
}

// Short texts try the intern table first and fall through to a heap block when it refuses. A
// 20-byte text gets capacity 32, so 12 more bytes can be appended without moving it.
Value* value_string_n(const char* bytes, size_t len) {
    if (!bytes) len = 0;
    if (len <= kInternedStringMax) {
        if (Value* interned = string_intern(bytes, len, fnv1a(bytes, len))) return interned;
    }
    const size_t cap = len > kMinHeaderCapacity ? len : kMinHeaderCapacity;
    return string_value_from_text(text_block_alloc(bytes, len, cap, 0, false), TEXT_HEADER_BACKED);
}

Value* value_string(const char* text) { return value_string_n(text, text ? std::strlen(text) : 0); }

// A plain text carries no stored length, so its terminating NUL alone marks the end.
Value* value_string_adopt(char* text) {
    if (!text) text = rt_strndup("", 0);
    return string_value_from_text(text, TEXT_PLAIN);
}

size_t string_length(Value* s) {
    if (!s || s->type != VT_STRING) return 0;
    return text_length_of(s);
}

Value* string_concat(Value* a, Value* b) {
    Operand left = operand_of(a);
    Operand right = operand_of(b);
    const size_t n = left.length;
    const size_t m = right.length;

    // With an empty left side the result is b itself, retained, or its display text, whose
    // ownership passes to the new Value. Either way nothing is copied.
    if (n == 0) {
        std::free(left.owned);
        if (b && b->type == VT_STRING) {
            value_retain(b);
            return b;
        }
        return value_string_adopt(right.owned);
    }
    if (m == 0) {
        std::free(right.owned);
        if (a && a->type == VT_STRING) {
            value_retain(a);
            return a;
        }
        return value_string_adopt(left.owned);
    }

    const size_t total = n + m;

    // Growth in place: only a header-backed string whose one reference is the
    // caller's own (an immortal or shared string never qualifies).
    if (a && a->type == VT_STRING && a->text_kind == TEXT_HEADER_BACKED &&
        a->refcount.load(std::memory_order_acquire) == 1) {
        // From here a itself is changed: on success it holds the joined text and is returned with
        // a second reference, so the caller still releases both a and the result.
        char* text = a->payload.s;
        StringHeader* h = text_header(text);
        const bool self_append = (b == a);  // right bytes live in a's own block
        bool grown = true;
        if (h->capacity < total) {
            // Doubling keeps repeated appends cheap: a total of 33 asks for 128 bytes, a total of
            // 100 for 200.
            const size_t cap = total < 64 ? 128 : 2 * total;
            void* moved = std::realloc(h, cap + sizeof(StringHeader) + 1);
            if (moved) {
                h = static_cast<StringHeader*>(moved);
                h->capacity = cap;
                text = reinterpret_cast<char*>(h) + sizeof(StringHeader);
                a->payload.s = text;
                // The block may have moved, which would leave the right operand pointing into
                // freed memory when a is appended to itself.
                if (self_append) right.text = text;
            } else {
                // A failed realloc leaves the old block intact, so both operands are still
                // readable by the copying path below.
                grown = false;
            }
        }
        if (grown) {
            std::memmove(text + n, right.text, m);
            text[total] = '\0';
            h->length = total;
            // The stored hash belonged to the shorter text.
            h->hash_known = 0;
            std::free(right.owned);
            value_retain(a);
            return a;
        }
    }

    // Both parts are gathered on the stack first, so a short result found in the intern table
    // needs no heap block.
    if (total <= kInternedConcatMax) {
        char buf[kInternedConcatMax];
        std::memcpy(buf, left.text, n);
        std::memcpy(buf + n, right.text, m);
        if (Value* interned = string_intern(buf, total, fnv1a(buf, total))) {
            std::free(left.owned);
            std::free(right.owned);
            return interned;
        }
    }

    char* text = text_block_alloc(nullptr, 0, concat_capacity(total), 0, false);
    std::memcpy(text, left.text, n);
    std::memcpy(text + n, right.text, m);
    text[total] = '\0';
    // The block was created empty to reserve room, so its length must be set by hand; its hash
    // stays unknown.
    text_header(text)->length = total;
    std::free(left.owned);
    std::free(right.owned);
    return string_value_from_text(text, TEXT_HEADER_BACKED);
}
