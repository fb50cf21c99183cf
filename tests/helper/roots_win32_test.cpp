// The roots of the desktop scope on Windows, as the search script names
// them, on a users' folder the test builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scope/roots_win32.h"
#include "tests/helper/search_output.h"
#include "tests/support/windows_test_support.h"

using tarv_test::TempTree;

namespace {

// The user's own desktop, the common one in the users' folder, and that
// folder as the users' root.
tarv_scope::SearchEnvironment users_environment(TempTree& t, const std::string& mine, const std::string& users) {
    tarv_scope::SearchEnvironment env;
    env.desktop = mine;
    env.public_desktop = t.path("users/Public/Desktop");
    env.users_root = users;
    return env;
}

}  // namespace

TEST(DesktopRootsWindows, TheScriptsRootsInItsOrder) {
    TempTree t;
    const std::string mine = t.dir("me/Desktop");
    const std::string users = t.dir("users");
    for (const char* d : {"alice/Desktop", "Bob/Desktop", ".hidden/Desktop", "Public/Desktop", "Default/Desktop",
                          "default user/Desktop", "All Users/Desktop"})
        t.dir(std::string("users/") + d);
    t.dir("users/carol/Documents");  // no desktop
    t.file("users/not-a-folder.txt");

    tarv_scope::SearchEnvironment env = users_environment(t, mine, users);
    const std::vector<std::string> roots = tarv_scope::desktop_roots(env);

    // The current user's desktop, the common one, every user's except the
    // shared profiles (letter case ignored), the common one again as the
    // users' root names it; the same text only once.
    ASSERT_GE(roots.size(), 3u);
    EXPECT_EQ(roots[0], mine);
    EXPECT_EQ(roots[1], t.path("users/Public/Desktop"));
    EXPECT_EQ(roots.back(), users + "/Public/Desktop");
    const std::vector<std::string> middle(roots.begin() + 2, roots.end() - 1);
    // Users in the order the system lists them.
    EXPECT_EQ(tarv_test::sorted(middle), tarv_test::sorted({t.path("users/alice/Desktop"), t.path("users/Bob/Desktop"),
                                                            t.path("users/.hidden/Desktop")}));
}

TEST(DesktopRootsWindows, BlankAndMissingEntriesAreDropped) {
    TempTree t;
    tarv_scope::SearchEnvironment env;
    env.desktop = " ";
    env.public_desktop = t.path("no-such-folder");
    env.users_root = t.path("no-users-here");
    EXPECT_TRUE(tarv_scope::desktop_roots(env).empty());
    // Public is a user folder like any other, and the users' root's
    // Public/Desktop comes last as a text of its own.
    t.dir("no-users-here/Public/Desktop");
    EXPECT_EQ(tarv_scope::desktop_roots(env), (std::vector<std::string>{t.path("no-users-here/Public/Desktop"),
                                                                        t.path("no-users-here") + "/Public/Desktop"}));
}

// Telling the user where a search looks names each folder once: spellings
// that differ in separators or letter case are one folder on Windows.
TEST(DesktopFoldersWindows, EachFolderOnce) {
    TempTree t;
    const std::string mine = t.dir("me/Desktop");
    const std::string users = t.dir("users");
    t.dir("users/alice/Desktop");
    t.dir("users/Public/Desktop");

    tarv_scope::SearchEnvironment env = users_environment(t, mine, users);
    const std::vector<std::string> roots = tarv_scope::desktop_roots(env);
    ASSERT_EQ(roots.size(), 4u);
    EXPECT_EQ(tarv_scope::desktop_folders(env), std::vector<std::string>(roots.begin(), roots.end() - 1));

    // The system's spelling of the common desktop in other letters and
    // separators: still one entry, named as first met.
    env.public_desktop = users + "/PUBLIC/desktop";
    const std::vector<std::string> folders = tarv_scope::desktop_folders(env);
    EXPECT_EQ(folders, (std::vector<std::string>{mine, users + "/PUBLIC/desktop", t.path("users/alice/Desktop")}));
}
