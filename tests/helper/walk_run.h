// Running the walk in-process in the walker tests of every platform: the
// walk writes to an open file, which is read back and parsed as the bar
// parses the helper's output.
#pragma once

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "helper/output.h"
#include "helper/walker.h"
#include "tests/helper/search_output.h"
#include "text/matcher.h"

namespace tarv_test {

struct WalkRun {
    tarv_helper::WalkResult result;
    std::vector<std::string> paths;
    bool well_formed = false;
};

// Walks for query into fd (an empty file open for reading and writing),
// then reads it back and closes it.
inline WalkRun walk_into(int fd, const tarv_helper::WalkOptions& opt, const std::string& query) {
    EXPECT_GE(fd, 0);
    WalkRun r;
    {
        tarv_helper::Output out(fd);
        tarv_text::Matcher m(query);
        r.result = tarv_helper::walk(opt, m, out);
        EXPECT_TRUE(out.flush());
    }
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buf[65536];
    int n;
    while ((n = static_cast<int>(read(fd, buf, sizeof buf))) > 0) text.append(buf, size_t(n));
    close(fd);
    // The marker the helper prints after the walk, so the parser takes it.
    ParsedOutput p = parse_output(text + "__TARV_LIMITED__=0\n");
    r.well_formed = p.ok;
    r.paths = p.paths;
    return r;
}

// The best `cap` of paths as the bar orders a result (by the rank of the
// name after the last separator, then by the path's bytes), sorted by bytes.
inline std::vector<std::string> best_ranked(const std::vector<std::string>& paths, const std::string& query,
                                            uint64_t cap, const char* separators = "/") {
    tarv_text::Matcher m(query);
    std::vector<std::pair<int, std::string>> ranked;
    for (const std::string& p : paths) {
        const size_t cut = p.find_last_of(separators);
        const size_t at = cut == std::string::npos ? 0 : cut + 1;
        ranked.emplace_back(int(m.rank(p.data() + at, p.size() - at)), p);
    }
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::string> best;
    for (size_t i = 0; i < ranked.size() && i < cap; ++i) best.push_back(ranked[i].second);
    std::sort(best.begin(), best.end());
    return best;
}

}  // namespace tarv_test
