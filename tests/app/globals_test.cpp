// The globals right after start-up, the function values, and decoding the
// printed paths of the command-line search.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "app/modes/cli.h"
#include "app/program/globals.h"
#include "app/program/wiring.h"
#include "app/search/search_task.h"
#include "test_support.h"

namespace {

using apptest::Ref;
using apptest::text_of;

// The type name itself comes back as a Value, so it is held in a Ref and turned into a
// std::string, which lets the tests compare it by content with a plain literal.
std::string type_of(Value* v) {
    Ref t(value_type_name(v));
    return text_of(t);
}

// The globals are read live, so these expectations hold as long as no test run earlier in the same
// process has changed one of them. A new default has to be entered here as well.
TEST(Globals, InitialValues) {
    struct Case {
        const char* name;
        Value* value;
        const char* type;
        const char* text;
    } cases[] = {
        {"app_title", app::app_title, "string", "tarvvovad"},
        {"window_width", app::window_width, "int", "1200"},
        {"window_height", app::window_height, "int", "820"},
        {"page_size_max", app::page_size_max, "int", "200"},
        {"max_results", app::max_results, "int", "12000"},
        {"cache_ttl_ms", app::cache_ttl_ms, "int", "20000"},
        {"desktop_timeout_ms", app::desktop_timeout_ms, "int", "8000"},
        {"system_timeout_ms", app::system_timeout_ms, "int", "30000"},
        {"build_version", app::build_version, "string", "20260228182313"},
        {"fallback_version", app::fallback_version, "string", "0"},
        {"update_task_token", app::update_task_token, "int", "0"},
        {"update_task_mode", app::update_task_mode, "string", "manual"},
        {"update_task_status", app::update_task_status, "string", "idle"},
        {"update_task_result", app::update_task_result, "string", ""},
        {"update_task_started_at", app::update_task_started_at, "int", "0"},
        {"window_visible", app::window_visible, "bool", "true"},
    };
    // Every value is compared as text, so the type check is what tells equal texts apart:
    // fallback_version is the string "0" while update_task_token is the int 0, and both read "0".
    for (const Case& c : cases) {
        EXPECT_EQ(type_of(c.value), c.type) << c.name;
        EXPECT_EQ(text_of(c.value), c.text) << c.name;
    }
}

TEST(Globals, AddressesFromTheSiteUrl) {
    const std::string site = text_of(app::site_url);
    EXPECT_EQ(site, TARV_SITE_URL);
    // An assertion rather than an expectation, because back() on an empty string is undefined.
    ASSERT_FALSE(site.empty());
    // The addresses below are the site followed directly by a relative path, with no separator
    // added. Without the final slash, "version.txt" would run into the last part of the site
    // address.
    EXPECT_EQ(site.back(), '/');
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(site.rfind("https://", 0), 0u);
    EXPECT_EQ(text_of(app::site_page_url), site);
    EXPECT_EQ(text_of(app::version_url), site + "version.txt");
    EXPECT_EQ(text_of(app::download_url), site + "downloads/tarvvovad.exe");
}

TEST(Globals, FunctionValuesAndPage) {
    EXPECT_EQ(type_of(app::fn_search_task_worker), "function");
    EXPECT_EQ(type_of(app::fn_search_files_handler), "function");
    EXPECT_EQ(type_of(app::page_html), "string");
#if TARV_HAVE_PAGE
    EXPECT_NE(text_of(app::page_html).find("<html"), std::string::npos);
#endif
    // The handler's function value answers a call with one JSON argument.
    Ref args(value_string("[\"\", \"desktop\", 0, 200, 1]"));
    // The count passed to value_call is 1: the null closes the array and is not an argument.
    Value* argv[2] = {args, nullptr};
    Ref reply(value_call(app::fn_search_files_handler, argv, 1));
    EXPECT_EQ(type_of(reply), "string");
    // The key is looked for with its quotes and its value is left open, so the check does not
    // depend on how far a search has got.
    EXPECT_NE(text_of(reply).find("\"pending\""), std::string::npos);
}

// The wiring table: one function value per entry, each page name once, and
// every name the page calls has a handler (and no handler waits for a name
// the page never calls).
TEST(Wiring, EveryPageNameThePageCallsHasOneHandler) {
    std::set<std::string> wired;
    for (const app::AppFunction& f : app::app_functions()) {
        // The slot points at the global that holds the function value. The test stops here on a
        // null one, before type_of is given it.
        ASSERT_NE(*f.slot, nullptr);
        EXPECT_EQ(type_of(*f.slot), "function");
        // An entry may have no page name. Its function value is still checked above, but it takes
        // no part in the comparison with the page.
        if (!f.page_name) continue;
        EXPECT_TRUE(wired.insert(f.page_name).second) << "bound twice: " << f.page_name;
        EXPECT_GT(f.bind_line, 0) << f.page_name;
    }
    // Counts distinct page names, so binding a new one means raising this number, even in a build
    // without the page.
    EXPECT_EQ(wired.size(), 12u);
#if TARV_HAVE_PAGE
    const std::string page = text_of(app::page_html);
    // Finds a name only as a single-quoted literal right after the opening parenthesis. A call
    // written with double quotes, a space or a variable there would be missed, and its handler
    // would then look unused in the comparison below.
    const std::regex call(R"((?:TarvGUI\.call|callBridge|callQuietly)\('(\w+)')");
    std::set<std::string> called;
    for (auto m = std::sregex_iterator(page.begin(), page.end(), call); m != std::sregex_iterator(); ++m) {
        // Group 1 is the bare name. The set folds repeated calls of one name together.
        called.insert((*m)[1].str());
    }
    EXPECT_EQ(called, wired);
#endif
}

TEST(CommandLine, SummarySaysWhyAResultMayBeIncomplete) {
    // Both sentences start with a space because they are appended directly to the count sentence.
    const std::string cap = " 为保证稳定性已限制最大结果数。";
    const std::string time = " 搜索时间已到，结果可能不完整。";
    // The cases turn on the limit of 12000 passed below. A total of 12000 gives the cap sentence
    // whether or not limited is set, and it takes the place of the time sentence; 11999 with
    // limited set gives the time sentence. An unreadable count of 0 or -1 adds nothing.
    struct Case {
        bool system;
        int64_t total, shown;
        bool limited;
        int64_t unreadable;
        std::string text;
    } cases[] = {
        {false, 3, 3, false, 0, "桌面共找到 3 个，当前展示 3 个。"},
        {true, 3, 3, true, 0, "系统盘共找到 3 个，当前展示 3 个。" + time},
        {false, 12000, 12000, true, 0, "桌面共找到 12000 个，当前展示 12000 个。" + cap},
        {false, 12000, 12000, false, 0, "桌面共找到 12000 个，当前展示 12000 个。" + cap},
        {false, 11999, 11999, true, 0, "桌面共找到 11999 个，当前展示 11999 个。" + time},
        {false, 0, 0, false, 0, "桌面没有找到匹配文件。"},
        {true, 0, 0, false, 0, "系统盘里没有指定文件。"},
        {true, 0, 0, true, 0, "系统盘里没有指定文件。" + time},
        // Folders that could not be read are counted last.
        {false, 19, 19, false, 1, "桌面共找到 19 个，当前展示 19 个。 1 个文件夹无法读取。"},
        {true, 0, 0, false, 37, "系统盘里没有指定文件。 37 个文件夹无法读取。"},
        {true, 5, 5, true, 2, "系统盘共找到 5 个，当前展示 5 个。" + time + " 2 个文件夹无法读取。"},
        {false, 12000, 12000, false, 3, "桌面共找到 12000 个，当前展示 12000 个。" + cap + " 3 个文件夹无法读取。"},
        {false, 3, 3, false, -1, "桌面共找到 3 个，当前展示 3 个。"},
    };
    for (const Case& c : cases) {
        // The language argument is left out here, so these cases also pin Chinese as the default.
        EXPECT_EQ(app::search_summary(c.system, c.total, c.shown, c.limited, c.unreadable, 12000), c.text) << c.text;
    }
}

// A system search's summary ends with where its answer came from; a desktop
// search always walks and says nothing of it.
TEST(CommandLine, SummaryNamesTheSourceOfASystemAnswer) {
    struct Case {
        bool system;
        const char* source;
        bool chinese;
        std::string text;
    } cases[] = {
        {true, "index", true, "系统盘共找到 2 个，当前展示 2 个。 结果来自索引。"},
        {true, "snapshot", true, "系统盘共找到 2 个，当前展示 2 个。 结果来自保存的索引。"},
        {true, "walk", true, "系统盘共找到 2 个，当前展示 2 个。 结果来自逐个文件夹的查找。"},
        {true, "index", false, "Found 2 on the system drive, showing 2. Answered from the index."},
        {true, "snapshot", false, "Found 2 on the system drive, showing 2. Answered from the saved index."},
        {true, "walk", false, "Found 2 on the system drive, showing 2. Answered by walking the disk."},
        {false, "walk", true, "桌面共找到 2 个，当前展示 2 个。"},
        {false, "walk", false, "Found 2 on the desktops, showing 2."},
    };
    // Two found, two shown, not limited and nothing unreadable: no other sentence can follow the
    // count, so any extra text comes from the source.
    for (const Case& c : cases)
        EXPECT_EQ(app::search_summary(c.system, 2, 2, false, 0, 12000, c.chinese, c.source), c.text) << c.text;
}

// The same summaries for a locale that is not Chinese.
TEST(CommandLine, SummaryInEnglish) {
    const std::string cap = " The results were capped for stability.";
    const std::string time = " The search ran out of time; results may be missing.";
    // Beyond the choice of sentences, English has a plural to get right: 1 gives "1 folder" and 2
    // gives "2 folders".
    struct Case {
        bool system;
        int64_t total, shown;
        bool limited;
        int64_t unreadable;
        std::string text;
    } cases[] = {
        {false, 3, 3, false, 0, "Found 3 on the desktops, showing 3."},
        {true, 3, 3, true, 0, "Found 3 on the system drive, showing 3." + time},
        {false, 12000, 12000, true, 0, "Found 12000 on the desktops, showing 12000." + cap},
        {false, 11999, 11999, true, 0, "Found 11999 on the desktops, showing 11999." + time},
        {false, 0, 0, false, 0, "No matching file on the desktops."},
        {true, 0, 0, true, 0, "No matching file on the system drive." + time},
        {false, 19, 19, false, 1, "Found 19 on the desktops, showing 19. 1 folder could not be read."},
        {true, 5, 5, true, 2, "Found 5 on the system drive, showing 5." + time + " 2 folders could not be read."},
        {false, 3, 3, false, -1, "Found 3 on the desktops, showing 3."},
    };
    for (const Case& c : cases) {
        // The false selects English. No source is passed, and the system cases expect no sentence
        // about one.
        EXPECT_EQ(app::search_summary(c.system, c.total, c.shown, c.limited, c.unreadable, 12000, false), c.text)
            << c.text;
    }
}

}  // namespace
