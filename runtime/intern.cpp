// The table of interned short strings: immortal string Values shared by
// every holder of the same short text.
#include <cstring>
#include <mutex>

#include "runtime/internal.h"

namespace {

constexpr uint32_t kInternSlots = 1u << 18;
constexpr uint32_t kInternMask = kInternSlots - 1;
constexpr uint32_t kInternProbes = 8;
constexpr size_t kInternMaxLength = 12;

struct InternSlot {
    Value* value;
    uint32_t hash;
};

// Static storage: zero-filled before the first use, so every slot starts
// empty without a set-up step.
InternSlot g_intern[kInternSlots];
std::mutex g_intern_lock;

bool slot_matches(const InternSlot& slot, const char* bytes, size_t len, uint32_t hash) {
    if (slot.hash != hash) return false;
    const Value* v = slot.value;
    if (v->text_kind != TEXT_HEADER_BACKED) return false;
    if (text_header(v->payload.s)->length != len) return false;
    return len == 0 || std::memcmp(v->payload.s, bytes, len) == 0;
}

Value* make_interned(const char* bytes, size_t len, uint32_t hash) {
    // Interned Values are never freed and are not counted as live heap
    // Values, so the record comes straight from the allocator.
    Value* v = static_cast<Value*>(rt_calloc(1, sizeof(Value)));
    v->type = VT_STRING;
    v->refcount.store(kImmortalRefcount, std::memory_order_relaxed);
    v->text_kind = TEXT_HEADER_BACKED;
    v->payload.s = text_block_alloc(len ? bytes : nullptr, len, len, hash, true);
    return v;
}

}  // namespace

Value* string_intern(const char* bytes, size_t len, uint32_t hash) {
    if (len > kInternMaxLength) return nullptr;
    std::lock_guard<std::mutex> lock(g_intern_lock);
    const uint32_t home = hash & kInternMask;
    for (uint32_t k = 0; k <= kInternProbes; ++k) {
        InternSlot& slot = g_intern[(home + k) & kInternMask];
        if (!slot.value) {
            slot.value = make_interned(bytes, len, hash);
            slot.hash = hash;
            return slot.value;
        }
        if (slot_matches(slot, bytes, len, hash)) return slot.value;
    }
    return nullptr;
}
