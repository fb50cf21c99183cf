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

#include <cstdio>
#include <string>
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

}  // namespace tarv_test
