/*
 * Decides from two neighbouring code points alone whether the second begins a word. The tests run
 * in order, separators first, then Chinese characters, digits and capitals, so each later test can
 * rely on the earlier ones having failed.
 */
#include "text/word_start.h"

#include "text/casefold.h"

namespace tarv_text {
namespace {

bool is_separator(uint32_t cp) {
    if (cp < 0x80) {
        const bool alnum = (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
        return !alnum;
    }
    // The gaps in the full-width ranges leave out the full-width digits and letters, which belong
    // to words.
    return cp <= 0xBF || (cp >= 0x2000 && cp <= 0x206F) || (cp >= 0x3000 && cp <= 0x303F) ||
           (cp >= 0xFE10 && cp <= 0xFE1F) || (cp >= 0xFE30 && cp <= 0xFE6F) || (cp >= 0xFF00 && cp <= 0xFF0F) ||
           (cp >= 0xFF1A && cp <= 0xFF20) || (cp >= 0xFF3B && cp <= 0xFF40) || (cp >= 0xFF5B && cp <= 0xFF65);
}

// The CJK ideograph blocks: extension A, the unified block, the
// compatibility block and the extensions of the second and third planes.
bool is_han(uint32_t cp) {
    return (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0x20000 && cp <= 0x323AF);
}

bool is_digit(uint32_t cp) { return (cp >= '0' && cp <= '9') || (cp >= 0xFF10 && cp <= 0xFF19); }

// Characters that case folding leaves alone, including those without case, are not capitals.
bool is_capital(uint32_t cp) { return fold_code_point(cp) != cp; }

}  // namespace

bool starts_word(uint32_t prev, uint32_t cur) {
    if (is_separator(cur)) return false;
    if (is_separator(prev)) return true;
    if (is_han(cur)) return !is_han(prev);
    if (is_han(prev)) return true;
    if (is_digit(cur)) return !is_digit(prev);
    // A run of capitals is one word: in "PDFReport" the R starts nothing.
    return is_capital(cur) && !is_capital(prev) && !is_digit(prev);
}

}  // namespace tarv_text
