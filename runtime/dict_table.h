// Table-level dict operations shared by the dict and the JSON reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/internal.h"

// FNV-1a 32-bit, inlined for hot paths (same result as fnv1a).
inline uint32_t fnv1a_inline(const char* bytes, size_t len) {
    uint32_t h = 2166136261u;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < len; ++i) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

// A fresh empty table of 256 slots.
DictData* dict_data_new();

// Index of the used slot holding the key text, or -1.
int64_t dict_data_find(const DictData* d, const char* text, size_t len, uint32_t hash);

// Index of the slot for the key text, inserting it when absent (a new slot
// holds the null singleton). Grows the table first when it is 3/4 full.
// owned_text, when non-null, is a heap copy of the key that the call takes
// over (kept by a new slot, freed otherwise). *inserted tells which happened.
uint32_t dict_data_slot_for(DictData* d, const char* text, size_t len, uint32_t hash, char* owned_text, bool* inserted);
