// The help's language: which locale settings choose Chinese, and that both
// languages describe the same command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>

#include "app/modes/help.h"

namespace {

TEST(HelpLanguage, FirstSetLocaleVariableDecides) {
    struct Case {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        bool chinese;
    } cases[] = {
        {nullptr, nullptr, "zh_CN.UTF-8", true},
        {nullptr, nullptr, "zh_TW.Big5", true},
        {nullptr, nullptr, "zh", true},
        {nullptr, nullptr, "zh.UTF-8", true},
        {nullptr, nullptr, "zh@pinyin", true},
        {nullptr, nullptr, "en_US.UTF-8", false},
        {nullptr, nullptr, "C.UTF-8", false},
        {nullptr, nullptr, "zhx_XX", false},  // not the language zh
        {nullptr, nullptr, "ZH_CN", false},   // locale names are case-sensitive
        {nullptr, nullptr, nullptr, false},   // no locale at all: C
        {"", "", "", false},
        // LC_ALL over LC_MESSAGES over LANG, an empty one counting as unset.
        {"C", nullptr, "zh_CN.UTF-8", false},
        {"en_GB.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", false},
        {"zh_CN.UTF-8", "en_US.UTF-8", "en_US.UTF-8", true},
        {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", true},
        {nullptr, "en_US.UTF-8", "zh_CN.UTF-8", false},
        {"", "", "zh_SG.UTF-8", true},
        {"", "en_US.UTF-8", "zh_CN.UTF-8", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "(unset)") + " / " +
                     (c.lc_messages ? c.lc_messages : "(unset)") + " / " + (c.lang ? c.lang : "(unset)"));
        EXPECT_EQ(app::chinese_locale(c.lc_all, c.lc_messages, c.lang), c.chinese);
    }
}

std::string help_text(app::WindowNote note, bool chinese) {
    std::FILE* f = std::tmpfile();
    if (!f) return "";
    app::print_help(f, note, chinese);
    std::rewind(f);
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return text;
}

// The options a help text names (--search, -0, ...): a dash word after a
// space, a bracket or a bar.
std::set<std::string> named_options(const std::string& text) {
    static const std::regex option(R"((?:^|[\s\[|(])(--?[a-z0-9][a-z0-9-]*))");
    std::set<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) found.insert((*it)[1].str());
    return found;
}

TEST(HelpLanguage, BothLanguagesNameTheSameCommandLine) {
    const struct {
        app::WindowNote note;
        const char* name;
        const char* chinese_words;  // in the Chinese text only
        const char* english_words;  // in the English text only
    } notes[] = {
        {app::WindowNote::none, "none", "用法", "Usage:"},
        {app::WindowNote::modes, "modes", "窗口模式", "Window modes:"},
        {app::WindowNote::no_display, "no display", "无法打开搜索窗口", "Cannot open the search window"},
        {app::WindowNote::not_built, "not built", "构建时未包含窗口界面", "built without the window"},
    };
    for (const auto& n : notes) {
        SCOPED_TRACE(n.name);
        const std::string chinese = help_text(n.note, true);
        const std::string english = help_text(n.note, false);
        EXPECT_NE(chinese.find(n.chinese_words), std::string::npos) << chinese;
        EXPECT_NE(english.find(n.english_words), std::string::npos) << english;
        EXPECT_EQ(english.find(n.chinese_words), std::string::npos) << english;
        EXPECT_EQ(chinese.find(n.english_words), std::string::npos) << chinese;
        EXPECT_NE(english.find("TARVVOVAD_USERS_ROOT"), std::string::npos);
        const std::set<std::string> options = named_options(chinese);
        EXPECT_TRUE(options.count("--search") && options.count("-0") && options.count("--print0"));
        EXPECT_EQ(named_options(english), options);
    }
    // The window's words stay as the window shows them.
    EXPECT_NE(help_text(app::WindowNote::modes, false).find("“关闭程序”"), std::string::npos);
}

}  // namespace
