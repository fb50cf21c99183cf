// Layouts and helpers shared by the runtime's own files. Not for callers
// outside runtime/ (they use runtime.h).
#pragma once

#include <cstdlib>
#include <cstring>

#include "runtime/runtime.h"

// Magic of a header-backed text: the ASCII letters "VEDEDAZA" read as one
// 64-bit number, first letter most significant.
constexpr uint64_t kStringMagic = 0x5645444544415A41ULL;

struct StringHeader {
    uint64_t magic;
    uint64_t capacity;  // bytes of text space, NUL not counted
    uint64_t length;    // bytes held
    uint32_t hash;      // FNV-1a of the text, valid when hash_known
    uint8_t hash_known;
    uint8_t reserved[3];
};
static_assert(sizeof(StringHeader) == 32, "StringHeader is 32 bytes");

inline StringHeader* text_header(char* text) { return reinterpret_cast<StringHeader*>(text - sizeof(StringHeader)); }

// Length of a string Value's text: header length when header-backed,
// otherwise the bytes up to the NUL. A null text counts as "".
inline size_t text_length_of(const Value* v) {
    if (!v->payload.s) return 0;
    if (v->text_kind == TEXT_HEADER_BACKED) return text_header(v->payload.s)->length;
    return std::strlen(v->payload.s);
}

// Allocation that never returns null (out of memory ends the process).
void* rt_malloc(size_t n);
void* rt_calloc(size_t count, size_t size);
void* rt_realloc(void* p, size_t n);
char* rt_strndup(const char* s, size_t n);

// Child-process services' start-up (runtime_init): the kill of running
// captures when the program ends.
void process_services_init();
// What the built-in services need of the operating system
// (services_posix.cpp, services_win32.cpp): a plain sleep of the calling
// thread (ms > 0), the wall clock in milliseconds since 1970-01-01 00:00:00
// UTC, and n bytes written to the standard error stream at once, without
// allocating and without stdio (for the out-of-memory report; a failed
// write is not reported).
void sleep_thread_ms(int64_t ms);
int64_t wall_clock_ms();
void write_standard_error(const char* text, size_t n);

// Decimal text of n from the integer text table for 0 <= n <= 99999, else
// nullptr.
const char* small_int_text(int64_t n);

// A fresh heap Value record (refcount 1, zero payload) of the given tag.
Value* value_alloc(uint32_t type);
// Frees a Value record (not its payload); keeps the live counter right.
void value_record_free(Value* v);

// A string Value owning text of the given kind (count 1).
Value* string_value_from_text(char* text, TextKind kind);

// ListData: items 0..count-1; capacity starts at 8 and doubles.
struct ListData {
    Value** items;
    int32_t count;
    int32_t capacity;
};

struct DictSlot {
    char* key;            // heap text owned by the slot
    Value* value;         // one reference owned by the slot
    uint32_t hash;        // FNV-1a of the key text
    uint16_t key_length;  // low 16 bits of the key's byte count
    uint8_t used;
};

// DictData: open addressing, capacity a power of two (256 at first, x4 at 3/4
// load). used_bits has one bit per slot and is the authority on which slots
// are used: the slot array itself is not zero-filled, so creating a dict
// touches only the bitmap. key_lengths_full keeps the full byte count of each
// used slot's key so that keys of 64 KiB and more are found again.
struct DictData {
    DictSlot* slots;
    int32_t count;
    int32_t capacity;
    uint64_t* used_bits;
    size_t* key_lengths_full;
};

inline bool dict_slot_used(const DictData* d, uint32_t i) { return (d->used_bits[i >> 6] >> (i & 63)) & 1u; }

// Calls fn(slot) for every used slot in slot order.
template <typename Fn>
inline void dict_for_each_slot(const DictData* d, Fn&& fn) {
    const uint32_t words = static_cast<uint32_t>(d->capacity) / 64;
    for (uint32_t w = 0; w < words; ++w) {
        uint64_t bits = d->used_bits[w];
        while (bits) {
            const uint32_t i = w * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
            bits &= bits - 1;
            fn(d->slots[i]);
        }
    }
}

// An object's field table is laid out exactly like a DictData.
struct ObjectData {
    void* cls;
    DictData* fields;
};

// Frees a dict table: key texts, value references, slot array, table.
void dict_data_free(DictData* d);

// Appends to a growable byte buffer (used by display text and JSON writer).
struct TextBuffer {
    char* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;

    void reserve(size_t extra) {
        if (length + extra + 1 > capacity) {
            size_t cap = capacity ? capacity : 64;
            while (cap < length + extra + 1) cap *= 2;
            data = static_cast<char*>(rt_realloc(data, cap));
            capacity = cap;
        }
    }
    void append(const char* s, size_t n) {
        reserve(n);
        std::memcpy(data + length, s, n);
        length += n;
        data[length] = '\0';
    }
    void append(const char* s) { append(s, std::strlen(s)); }
    void push(char c) {
        reserve(1);
        data[length++] = c;
        data[length] = '\0';
    }
    // Hands the malloc'd NUL-terminated text to the caller.
    char* take() {
        if (!data) {
            data = static_cast<char*>(rt_malloc(1));
            data[0] = '\0';
        }
        char* out = data;
        data = nullptr;
        length = capacity = 0;
        return out;
    }
    ~TextBuffer() { std::free(data); }
};

// Appends the display text of v (see value_to_cstr).
void display_text_append(TextBuffer& out, Value* v);

// Key text and hash of a dict key Value. For a non-string key, owned_text is
// the temporary display text the caller must free (or hand to the slot).
struct KeyText {
    const char* text;
    size_t length;
    uint32_t hash;
    char* owned_text;
};
KeyText dict_key_text(Value* k);
