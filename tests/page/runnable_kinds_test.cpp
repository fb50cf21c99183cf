// The opener runs the kinds the page shows as runnable: the list compiled
// into the opener is the "runnable" object of the platform element in the
// page this build embeds, and a path's kind is read as the page reads it.
#include "page/runnable_kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "page/page_html.h"

namespace {

// The member names of the "runnable" object in the embedded page's platform
// element (its labels are plain words: the object holds no braces).
std::vector<std::string> page_runnable_kinds() {
    const std::string page = page_html_text();
    const std::string open = "<script id=\"tarvPlatform\" type=\"application/json\">";
    const size_t start = page.find(open);
    if (start == std::string::npos) return {"(no platform element)"};
    const size_t end = page.find("</script>", start);
    const std::string platform = page.substr(start + open.size(), end - start - open.size());
    const size_t runnable = platform.find("\"runnable\"");
    if (runnable == std::string::npos) return {};
    const size_t from = platform.find('{', runnable);
    const std::string object = platform.substr(from, platform.find('}', from) - from);
    std::vector<std::string> kinds;
    const std::regex member("\"([^\"\\\\]*)\"\\s*:");
    for (auto it = std::sregex_iterator(object.begin(), object.end(), member); it != std::sregex_iterator(); ++it)
        kinds.push_back((*it)[1]);
    return kinds;
}

TEST(RunnableKinds, TheOpenerRunsTheKindsThePageShowsBlue) {
    std::vector<std::string> page = page_runnable_kinds();
    std::vector<std::string> opener;
    for (std::string_view kind : tarv_page::runnable_kinds()) opener.emplace_back(kind);
    std::sort(page.begin(), page.end());
    std::sort(opener.begin(), opener.end());
    EXPECT_FALSE(opener.empty());
    EXPECT_EQ(opener, page);
    for (const std::string& kind : page) EXPECT_TRUE(tarv_page::is_runnable_path("/d/x" + kind)) << kind;
}

TEST(RunnableKinds, APathsKindIsReadAsThePageReadsIt) {
    const struct {
        const char* path;
        const char* kind;
    } cases[] = {
        {"/home/u/Desktop/build.SH", ".sh"},
        {"C:\\Users\\a\\Desktop\\setup.PS1", ".ps1"},  // either slash ends a folder
        {"/d/a\\b.sh", ".sh"},
        {"/d/x.sh\\readme", ""},
        {"/d/backup.tar.gz", ".gz"},
        {"/d/.gitignore", ""},  // a leading dot starts no kind
        {"/d/notes.", ""},
        {"/d/README", ""},
        {"/d/dir/", ""},
        {"/d.sh/tool", ""},  // a folder's dot is not the file's
        {"/d/run.sh \t", ".sh"},
        {"/d/x.\xE6\x8A\xA5", ".\xE6\x8A\xA5"},
        {"/d/Report.DES\xE2\x84\xAATOP", ".desktop"},  // the Kelvin sign lowers to k
    };
    for (const auto& c : cases) EXPECT_EQ(tarv_page::kind_of_path(c.path), c.kind) << c.path;
}

}  // namespace
