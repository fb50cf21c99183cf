// The desktop folders the about box names on Windows: those the helper
// walks, found from the program's environment and the system's folders.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program/page_startup.h"
#include "test_support.h"

namespace {

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int count_ending(const std::vector<std::string>& roots, const std::string& tail) {
    int n = 0;
    for (const std::string& r : roots) n += ends_with(r, tail) ? 1 : 0;
    return n;
}

TEST(PageStartupRoots, TheUsersRootTheProgramWasGiven) {
    apptest::TempDir t("roots");
    const std::string users = t.path() + "\\people";
    std::filesystem::create_directories(users + "\\alice\\Desktop");
    std::filesystem::create_directories(users + "\\bob");  // no desktop
    std::filesystem::create_directories(users + "\\Default\\Desktop");
    std::filesystem::create_directories(users + "\\Public\\Desktop");

    ASSERT_EQ(_putenv_s("TARVVOVAD_USERS_ROOT", users.c_str()), 0);
    const std::vector<std::string> roots = app::desktop_search_roots();
    _putenv_s("TARVVOVAD_USERS_ROOT", "");

    std::string listed;
    for (const std::string& r : roots) listed += r + "\n";
    EXPECT_EQ(count_ending(roots, "people\\alice\\Desktop"), 1) << listed;
    // Named once, though the walk list spells it two ways.
    EXPECT_EQ(count_ending(roots, "people/Public/Desktop") + count_ending(roots, "people\\Public\\Desktop"), 1)
        << listed;
    EXPECT_EQ(count_ending(roots, "bob\\Desktop"), 0) << listed;
    EXPECT_EQ(count_ending(roots, "Default\\Desktop"), 0) << listed;
}

}  // namespace
