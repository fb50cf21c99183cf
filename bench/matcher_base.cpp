// The baseline's matcher behind two plain functions, for bench/matcher_keys.cpp:
// compiled by bench/matcher_compare.sh with the baseline's text/ first on
// the include path and its namespace renamed (-Dtarv_text=tarv_text_base).
#include <string>

#include "text/matcher.h"

struct BaseMatcher {
    tarv_text::Matcher m;
};

BaseMatcher* base_matcher_new(const std::string& query) { return new BaseMatcher{tarv_text::Matcher(query)}; }

bool base_matcher_matches(BaseMatcher* m, const char* name, size_t len) { return m->m.matches(name, len); }
