// Dicts: open-addressing hash tables from key texts to Values.
//
// Slot order decides the order of keys in display text and JSON, so the
// placement rules here are fixed: FNV-1a hash of the key text, home slot
// hash & (capacity - 1), linear probing, capacity 256 at first and x4 once
// 4 * count >= 3 * capacity before an insertion attempt.
//
// Memory: a new dict is one block holding the DictData, its 256 slots, the
// used bitmap and the full key lengths. Only the bitmap is zeroed; the slots
// are written when they become used. Freed 256-slot blocks go to a small
// per-thread cache, so creating a dict is usually a few stores. After growth
// the slot arrays live in a separate block that starts with the slots.
#include <cstdint>
#include <cstring>

#include "runtime/dict_table.h"

namespace {

constexpr int32_t kInitialCapacity = 256;

// Byte sizes of the three per-slot arrays for a capacity.
inline size_t slots_bytes(size_t cap) { return cap * sizeof(DictSlot); }
inline size_t bits_bytes(size_t cap) { return (cap / 64) * sizeof(uint64_t); }
inline size_t lengths_bytes(size_t cap) { return cap * sizeof(size_t); }

// Layout of the first block: DictData, slots, bitmap, key lengths.
constexpr size_t kHeadBytes = (sizeof(DictData) + 15) & ~size_t{15};
constexpr size_t kFirstBlockBytes = kHeadBytes + sizeof(DictSlot) * kInitialCapacity +
                                    sizeof(uint64_t) * (kInitialCapacity / 64) +
                                    sizeof(size_t) * kInitialCapacity;

inline DictSlot* inline_slots(DictData* d) {
    return reinterpret_cast<DictSlot*>(reinterpret_cast<char*>(d) + kHeadBytes);
}

// Per-thread cache of first blocks. A block may be freed on another thread
// than the one that made it; that only moves it between caches.
struct BlockCache {
    static constexpr int kMax = 8;
    void* blocks[kMax];
    int count = 0;
    bool gone = false;  // the thread is ending: free blocks at once
    ~BlockCache() {
        for (int i = 0; i < count; ++i) std::free(blocks[i]);
        count = 0;
        gone = true;
    }
};
thread_local BlockCache t_block_cache;

void* first_block_get() {
    BlockCache& c = t_block_cache;
    if (c.count > 0) return c.blocks[--c.count];
    return rt_malloc(kFirstBlockBytes);
}

void first_block_put(void* block) {
    BlockCache& c = t_block_cache;
    if (!c.gone && c.count < BlockCache::kMax) {
        c.blocks[c.count++] = block;
    } else {
        std::free(block);
    }
}

// Points d's arrays into `mem` (slots first, then bitmap, then lengths) and
// zeroes the bitmap.
inline void place_arrays(DictData* d, char* mem, int32_t cap) {
    d->slots = reinterpret_cast<DictSlot*>(mem);
    d->used_bits = reinterpret_cast<uint64_t*>(mem + slots_bytes(cap));
    d->key_lengths_full =
        reinterpret_cast<size_t*>(mem + slots_bytes(cap) + bits_bytes(cap));
    d->capacity = cap;
    std::memset(d->used_bits, 0, bits_bytes(cap));
}

inline void mark_used(DictData* d, uint32_t i) { d->used_bits[i >> 6] |= uint64_t{1} << (i & 63); }

inline bool key_matches(const DictData* d, uint32_t i, const char* text, size_t len,
                        uint32_t hash) {
    const DictSlot& s = d->slots[i];
    return s.hash == hash && s.key_length == static_cast<uint16_t>(len) &&
           d->key_lengths_full[i] == len && std::memcmp(s.key, text, len) == 0;
}

// Quadruples the capacity; old slots are placed again in old slot order.
void dict_grow(DictData* d) {
    const int32_t old_cap = d->capacity;
    DictSlot* old_slots = d->slots;
    uint64_t* old_bits = d->used_bits;
    size_t* old_lengths = d->key_lengths_full;
    const bool old_inline = old_slots == inline_slots(d);

    const int32_t cap = old_cap * 4;
    char* mem = static_cast<char*>(
        rt_malloc(slots_bytes(cap) + bits_bytes(cap) + lengths_bytes(cap)));
    place_arrays(d, mem, cap);

    const uint32_t mask = static_cast<uint32_t>(cap) - 1;
    int32_t count = 0;
    const uint32_t words = static_cast<uint32_t>(old_cap) / 64;
    for (uint32_t w = 0; w < words; ++w) {
        uint64_t bits = old_bits[w];
        while (bits) {
            const uint32_t i = w * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
            bits &= bits - 1;
            uint32_t j = old_slots[i].hash & mask;
            while (dict_slot_used(d, j)) j = (j + 1) & mask;
            d->slots[j] = old_slots[i];
            d->key_lengths_full[j] = old_lengths[i];
            mark_used(d, j);
            ++count;
        }
    }
    d->count = count;
    if (!old_inline) std::free(old_slots);
    // An inline first array stays inside the DictData's block, unused.
}

}  // namespace

// ---------------------------------------------------------------------------
// Table-level operations (also used by the JSON reader)
// ---------------------------------------------------------------------------

DictData* dict_data_new() {
    DictData* d = static_cast<DictData*>(first_block_get());
    d->count = 0;
    place_arrays(d, reinterpret_cast<char*>(d) + kHeadBytes, kInitialCapacity);
    return d;
}

int64_t dict_data_find(const DictData* d, const char* text, size_t len, uint32_t hash) {
    const uint32_t mask = static_cast<uint32_t>(d->capacity) - 1;
    uint32_t i = hash & mask;
    while (dict_slot_used(d, i)) {
        if (key_matches(d, i, text, len, hash)) return i;
        i = (i + 1) & mask;
    }
    return -1;
}

uint32_t dict_data_slot_for(DictData* d, const char* text, size_t len, uint32_t hash,
                            char* owned_text, bool* inserted) {
    if (4 * static_cast<int64_t>(d->count) >= 3 * static_cast<int64_t>(d->capacity)) {
        dict_grow(d);
    }
    const uint32_t mask = static_cast<uint32_t>(d->capacity) - 1;
    uint32_t i = hash & mask;
    while (dict_slot_used(d, i)) {
        if (key_matches(d, i, text, len, hash)) {
            std::free(owned_text);
            *inserted = false;
            return i;
        }
        i = (i + 1) & mask;
    }
    DictSlot& s = d->slots[i];
    s.key = owned_text ? owned_text : rt_strndup(text, len);
    s.value = value_null();
    s.hash = hash;
    s.key_length = static_cast<uint16_t>(len);
    s.used = 1;
    d->key_lengths_full[i] = len;
    mark_used(d, i);
    ++d->count;
    *inserted = true;
    return i;
}

void dict_data_free(DictData* d) {
    if (!d) return;
    dict_for_each_slot(d, [](DictSlot& s) {
        std::free(s.key);
        value_release(s.value);
    });
    const bool first_arrays = d->slots == inline_slots(d);
    if (!first_arrays) std::free(d->slots);
    first_block_put(d);
}

KeyText dict_key_text(Value* k) {
    KeyText kt{};
    if (k && k->type == VT_STRING && k->payload.s) {
        char* s = k->payload.s;
        kt.text = s;
        if (k->text_kind == TEXT_HEADER_BACKED) {
            StringHeader* h = text_header(s);
            kt.length = h->length;
            if (h->hash_known) {
                kt.hash = h->hash;
            } else {
                kt.hash = fnv1a(s, kt.length);
                // The empty text keeps hash_known 0 (as interning leaves it).
                if (kt.length) {
                    h->hash = kt.hash;
                    h->hash_known = 1;
                }
            }
        } else {
            kt.length = std::strlen(s);
            kt.hash = fnv1a(s, kt.length);
        }
        return kt;
    }
    kt.owned_text = value_to_cstr(k);
    kt.text = kt.owned_text;
    kt.length = std::strlen(kt.owned_text);
    kt.hash = fnv1a(kt.text, kt.length);
    return kt;
}

// ---------------------------------------------------------------------------
// Public operations
// ---------------------------------------------------------------------------

Value* dict_new() {
    Value* v = value_alloc(VT_DICT);
    v->payload.dict = dict_data_new();
    return v;
}

void dict_set(Value* d, Value* k, Value* v) {
    if (!value_is_dict(d)) return;
    DictData* data = d->payload.dict;
    KeyText kt = dict_key_text(k);
    bool inserted = false;
    const uint32_t i = dict_data_slot_for(data, kt.text, kt.length, kt.hash, kt.owned_text, &inserted);
    DictSlot& s = data->slots[i];
    value_retain(v);
    Value* old = s.value;
    s.value = v;
    value_release(old);
}

Value* dict_get_or(Value* d, Value* k, Value* dflt) {
    if (value_is_dict(d)) {
        KeyText kt = dict_key_text(k);
        const DictData* data = d->payload.dict;
        const int64_t i = dict_data_find(data, kt.text, kt.length, kt.hash);
        std::free(kt.owned_text);
        if (i >= 0) {
            Value* found = data->slots[i].value;
            value_retain(found);
            return found;
        }
    }
    if (!dflt) return value_null();
    value_retain(dflt);
    return dflt;
}

Value* dict_has(Value* d, Value* k) {
    if (!value_is_dict(d)) return value_bool(false);
    KeyText kt = dict_key_text(k);
    const int64_t i = dict_data_find(d->payload.dict, kt.text, kt.length, kt.hash);
    std::free(kt.owned_text);
    return value_bool(i >= 0);
}

bool value_is_dict(Value* v) { return v && v->type == VT_DICT; }
bool value_is_list(Value* v) { return v && v->type == VT_LIST; }
bool value_is_string(Value* v) { return v && v->type == VT_STRING; }
bool value_is_int(Value* v) { return v && v->type == VT_INT; }
bool value_is_float(Value* v) { return v && v->type == VT_FLOAT; }
