#include "helper/matcher.h"

#include <cstring>

#include "helper/casefold.h"
#include "runtime/bytes.h"

namespace tarv_helper {

Matcher::Matcher(std::string_view query) {
    fold_text(query, folded_query_);
    query_ascii_ = true;
    for (unsigned char c : folded_query_) query_ascii_ = query_ascii_ && c < 0x80;
    scratch_.reserve(512);
}

bool Matcher::matches(const char* name, size_t len) {
    const size_t qlen = folded_query_.size();
    // Most names are ASCII: fold them through the table and test that; a name
    // with any byte of 0x80 or above is decoded and folded in full.
    scratch_.resize(len);
    char* dst = scratch_.data();
    unsigned char any_high = 0;
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        any_high |= c;
        dst[i] = char(kAsciiLower[c]);
    }
    if (any_high & 0x80) {
        scratch_.clear();
        fold_text(std::string_view(name, len), scratch_);
    } else if (!query_ascii_) {
        return false;  // a folded ASCII name holds no other character
    }
    if (qlen > scratch_.size()) return false;
    return bytes_find(scratch_.data(), scratch_.size(), folded_query_.data(), qlen) != nullptr;
}

}  // namespace tarv_helper
