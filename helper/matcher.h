// Name matching: a file name matches when it holds the query as a substring,
// letter case ignored. The query is literal text: '*', '?' and '[' have no
// special meaning.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarv_helper {

class Matcher {
public:
    explicit Matcher(std::string_view query);

    // name is a file name as the file system returns it (any bytes).
    bool matches(const char* name, size_t len);

private:
    std::string folded_query_;
    bool query_ascii_;
    std::string scratch_;  // reused for each name
};

}  // namespace tarv_helper
