// Dicts: open-addressing hash tables from key texts to Values.
//
// Slot order decides the order of keys in display text and JSON, so the
// placement rules here are fixed: FNV-1a hash of the key text, home slot
// hash & (capacity - 1), linear probing, capacity 256 at first and x4 once
// 4 * count >= 3 * capacity before an insertion attempt.
//
// Memory: a new dict is one block holding the DictData, a little bookkeeping,
// its 256 slots, the used bitmap, the full key lengths and a small arena for
// short keys. Only the bitmap is zeroed; the slots are written when they
// become used. Freed first blocks are kept for reuse (a per-thread cache
// backed by a process-wide depot), so creating a dict is usually a few
// stores and never a large malloc: large requests make glibc consolidate its
// small free chunks, which cost more than the whole JSON read around them.
// After growth the slot arrays live in a separate block that starts with the
// slots; the first block stays as the home of the DictData and the arena.
#include <cstdint>
#include <cstring>
#include <mutex>

#include "runtime/dict_table.h"
#include "runtime/thread_owned.h"

namespace {

constexpr int32_t kInitialCapacity = 256;
constexpr size_t kLongKey = 65536;  // key lengths from here on overflow the 16-bit field
constexpr uint32_t kArenaBytes = 256;

// Byte sizes of the three per-slot arrays for a capacity.
inline size_t slots_bytes(size_t cap) { return cap * sizeof(DictSlot); }
inline size_t bits_bytes(size_t cap) { return (cap / 64) * sizeof(uint64_t); }
inline size_t lengths_bytes(size_t cap) { return cap * sizeof(size_t); }

// The start of a first block. Every DictData is made by dict_data_new and
// therefore sits inside one.
struct FirstBlockHead {
    DictData data;
    uint32_t arena_used;  // bytes of the key arena handed out
    uint8_t long_keys;    // 1 once a key of 64 KiB or more was stored
};
constexpr size_t kHeadBytes = (sizeof(FirstBlockHead) + 15) & ~size_t{15};
constexpr size_t kFirstArraysBytes = sizeof(DictSlot) * kInitialCapacity + sizeof(uint64_t) * (kInitialCapacity / 64) +
                                     sizeof(size_t) * kInitialCapacity;
constexpr size_t kFirstBlockBytes = kHeadBytes + kFirstArraysBytes + kArenaBytes;

inline FirstBlockHead* head_of(const DictData* d) {
    return reinterpret_cast<FirstBlockHead*>(const_cast<DictData*>(d));
}
inline char* first_arrays(DictData* d) { return reinterpret_cast<char*>(d) + kHeadBytes; }
inline char* arena_of(DictData* d) { return first_arrays(d) + kFirstArraysBytes; }

// Reuse of first blocks. Each thread keeps up to kThreadMax; beyond that,
// and when it runs dry, it trades batches with the depot under a lock. A
// block may be freed on another thread than the one that made it.
constexpr int kThreadMax = 64;
constexpr int kBatch = 32;
constexpr int kDepotMax = 512;  // about 4.5 MB kept at most

struct Depot {
    std::mutex lock;
    void* blocks[kDepotMax];
    int count = 0;
};
Depot& depot() {
    static Depot* d = new Depot;  // never destroyed: threads may end after main
    return *d;
}

// Grown slot arrays of 1024 and 4096 slots (33 KB and 132 KB): one of each
// is kept per thread, since glibc hands such sizes back to the system on
// free (heap trimming, mmap) and every reuse would fault its pages in again.
constexpr int kGrownKinds = 2;
inline int grown_kind(int32_t cap) { return cap == 1024 ? 0 : (cap == 4096 ? 1 : -1); }

struct BlockCache {
    void* blocks[kThreadMax];
    int count = 0;
    void* grown[kGrownKinds] = {};
    bool gone = false;  // the thread is ending: hand blocks on at once
    ~BlockCache();
};

// Moves up to n blocks from the thread cache to the depot; frees those the
// depot has no room for.
void to_depot(BlockCache& c, int n) {
    Depot& dp = depot();
    std::lock_guard<std::mutex> guard(dp.lock);
    while (n-- > 0 && c.count > 0) {
        void* b = c.blocks[--c.count];
        if (dp.count < kDepotMax) {
            dp.blocks[dp.count++] = b;
        } else {
            std::free(b);
        }
    }
}

BlockCache::~BlockCache() {
    to_depot(*this, count);
    for (void*& g : grown) {
        std::free(g);
        g = nullptr;
    }
    gone = true;
}

void* arrays_get(int32_t cap) {
    const int kind = grown_kind(cap);
    BlockCache& c = thread_owned<BlockCache>();
    if (kind >= 0 && !c.gone && c.grown[kind]) {
        void* b = c.grown[kind];
        c.grown[kind] = nullptr;
        return b;
    }
    return rt_malloc(slots_bytes(cap) + bits_bytes(cap) + lengths_bytes(cap));
}

void arrays_put(void* arrays, int32_t cap) {
    const int kind = grown_kind(cap);
    BlockCache& c = thread_owned<BlockCache>();
    if (kind >= 0 && !c.gone && !c.grown[kind]) {
        c.grown[kind] = arrays;
        return;
    }
    std::free(arrays);
}

void* first_block_get() {
    BlockCache& c = thread_owned<BlockCache>();
    if (c.count > 0) return c.blocks[--c.count];
    {
        Depot& dp = depot();
        std::lock_guard<std::mutex> guard(dp.lock);
        while (c.count < kBatch && dp.count > 0) c.blocks[c.count++] = dp.blocks[--dp.count];
    }
    if (c.count > 0) return c.blocks[--c.count];
    return rt_malloc(kFirstBlockBytes);
}

void first_block_put(void* block) {
    BlockCache& c = thread_owned<BlockCache>();
    if (c.gone) {
        Depot& dp = depot();
        std::lock_guard<std::mutex> guard(dp.lock);
        if (dp.count < kDepotMax) {
            dp.blocks[dp.count++] = block;
        } else {
            std::free(block);
        }
        return;
    }
    if (c.count == kThreadMax) to_depot(c, kBatch);
    c.blocks[c.count++] = block;
}

// Points d's arrays into `mem` (slots first, then bitmap, then lengths) and
// zeroes the bitmap.
inline void place_arrays(DictData* d, char* mem, int32_t cap) {
    d->slots = reinterpret_cast<DictSlot*>(mem);
    d->used_bits = reinterpret_cast<uint64_t*>(mem + slots_bytes(cap));
    d->key_lengths_full = reinterpret_cast<size_t*>(mem + slots_bytes(cap) + bits_bytes(cap));
    d->capacity = cap;
    std::memset(d->used_bits, 0, bits_bytes(cap));
}

inline void mark_used(DictData* d, uint32_t i) { d->used_bits[i >> 6] |= uint64_t{1} << (i & 63); }

// Hash, then length, then bytes. While no key of 64 KiB or more is stored,
// equal low 16 bits mean equal lengths, and the full lengths stay untouched.
inline bool key_matches(const DictData* d, uint32_t i, const char* text, size_t len, uint32_t hash) {
    const DictSlot& s = d->slots[i];
    if (s.hash != hash || s.key_length != static_cast<uint16_t>(len)) return false;
    if (head_of(d)->long_keys) {
        if (d->key_lengths_full[i] != len) return false;
    } else if (len >= kLongKey) {
        return false;
    }
    return std::memcmp(s.key, text, len) == 0;
}

// A NUL-terminated copy of the key for a new slot: in the arena when it fits.
inline char* copy_key(DictData* d, const char* text, size_t len) {
    FirstBlockHead* h = head_of(d);
    if (len < kArenaBytes && h->arena_used + len + 1 <= kArenaBytes) {
        char* k = arena_of(d) + h->arena_used;
        h->arena_used += static_cast<uint32_t>(len + 1);
        std::memcpy(k, text, len);
        k[len] = '\0';
        return k;
    }
    return rt_strndup(text, len);
}

inline bool in_arena(DictData* d, const char* key) {
    const char* a = arena_of(d);
    return key >= a && key < a + kArenaBytes;
}

// Quadruples the capacity; old slots are placed again in old slot order.
void dict_grow(DictData* d) {
    const int32_t old_cap = d->capacity;
    DictSlot* old_slots = d->slots;
    uint64_t* old_bits = d->used_bits;
    size_t* old_lengths = d->key_lengths_full;
    const bool old_inline = reinterpret_cast<char*>(old_slots) == first_arrays(d);

    const int32_t cap = old_cap * 4;
    char* mem = static_cast<char*>(arrays_get(cap));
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
    if (!old_inline) arrays_put(old_slots, old_cap);
    // An inline first array stays inside the DictData's block, unused.
}

}  // namespace

// ---------------------------------------------------------------------------
// Table-level operations (also used by the JSON reader)
// ---------------------------------------------------------------------------

DictData* dict_data_new() {
    FirstBlockHead* h = static_cast<FirstBlockHead*>(first_block_get());
    h->arena_used = 0;
    h->long_keys = 0;
    DictData* d = &h->data;
    d->count = 0;
    place_arrays(d, first_arrays(d), kInitialCapacity);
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

uint32_t dict_data_slot_for(DictData* d, const char* text, size_t len, uint32_t hash, char* owned_text,
                            bool* inserted) {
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
    s.key = owned_text ? owned_text : copy_key(d, text, len);
    if (len >= kLongKey) head_of(d)->long_keys = 1;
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
    dict_for_each_slot(d, [d](DictSlot& s) {
        if (!in_arena(d, s.key)) std::free(s.key);
        value_release(s.value);
    });
    if (reinterpret_cast<char*>(d->slots) != first_arrays(d)) arrays_put(d->slots, d->capacity);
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
