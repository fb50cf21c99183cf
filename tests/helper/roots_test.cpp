// Desktop folders from user-dirs.dirs and the desktop scope's root list.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scope/roots_posix.h"
#include "tests/helper/test_tree.h"

using namespace tarv_scope;
using tarv_test::TempTree;

TEST(UserDirs, DesktopEntryResolvedAgainstHome) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/h/Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/\xE6\xA1\x8C\xE9\x9D\xA2\"\n", "/h/\xE6\xA1\x8C\xE9\x9D\xA2"},  // 桌面
        {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n  XDG_DESKTOP_DIR = \"/srv/desk\"\n", "/srv/desk"},
        {"XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\\\"", "/h/My \"Desk\\"},
        {"XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_DESKTOP_DIR=\"$HOME/b\"\n", "/h/b"},  // the last one wins
        {"XDG_DESKTOP_DIR=\"$HOME\"\n", "/h"},
        {"XDG_DESKTOP_DIR=\"relative/path\"\n", ""},
        {"XDG_DESKTOP_DIR=\"$HOME/unclosed\n", ""},
        {"XDG_DESKTOP_DIR=$HOME/unquoted\n", ""},
        {"#XDG_DESKTOP_DIR=\"$HOME/x\"\n", ""},
        {"XDG_DESKTOP_DIRS=\"$HOME/x\"\n", ""},
        {"XDG_DESKTOP_DIR=\"$HOMEX/x\"\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(desktop_dir_from_user_dirs(c.text, "/h"), c.want) << c.text;
}

TEST(UserDirs, NormalizePath) {
    EXPECT_EQ(normalize_path("/a//b/"), "/a/b");
    EXPECT_EQ(normalize_path("/"), "/");
    EXPECT_EQ(normalize_path("//"), "/");
    EXPECT_EQ(normalize_path("/a/b"), "/a/b");
    EXPECT_EQ(normalize_path(""), "");
}

TEST(DesktopRoots, CurrentUserThenUsersByNameDistinctAndExisting) {
    TempTree t;
    // The current user: XDG_CONFIG_HOME names a localized desktop.
    t.dir("me/Schreibtisch");
    t.file("cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    // Users: default desktop, localized desktop, none, a hidden one, a file.
    t.dir("users/zed/Desktop");
    t.dir("users/bob/\xE6\xA1\x8C\xE9\x9D\xA2");
    t.file("users/bob/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/\xE6\xA1\x8C\xE9\x9D\xA2\"\n");
    t.dir("users/bob/Desktop");  // not the configured one: left out
    t.dir("users/carol");
    t.dir("users/.hidden/Desktop");
    t.file("users/stray-file");
    // A user whose configured desktop does not exist gets no root.
    t.file("users/dan/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Gone\"\n");
    t.dir("users/dan/Desktop");

    std::vector<std::string> roots =
        desktop_roots(t.path("me").c_str(), t.path("cfg").c_str(), t.path("users").c_str());
    std::vector<std::string> want = {t.path("me/Schreibtisch"), t.path("users/.hidden/Desktop"),
                                     t.path("users/bob/\xE6\xA1\x8C\xE9\x9D\xA2"), t.path("users/zed/Desktop")};
    EXPECT_EQ(roots, want);
}

TEST(DesktopRoots, SameFolderListedOnce) {
    TempTree t;
    t.dir("users/ann/Desktop");
    std::string home_with_slashes = t.path("users//ann/");
    // The current user is ann (spelled with extra slashes); a second user
    // folder is a link to ann's.
    std::vector<std::string> roots = desktop_roots(home_with_slashes.c_str(), nullptr, t.path("users").c_str());
    EXPECT_EQ(roots, std::vector<std::string>{t.path("users/ann/Desktop")});
    t.link(t.path("users/ann"), "users/zz-link-to-ann");
    roots = desktop_roots(home_with_slashes.c_str(), "", t.path("users").c_str());
    EXPECT_EQ(roots, std::vector<std::string>{t.path("users/ann/Desktop")});
}

TEST(DesktopRoots, HomeAsDesktopAndMissingHome) {
    TempTree t;
    t.dir("me/Desktop");
    // A relative XDG_CONFIG_HOME is ignored: HOME/.config is used.
    t.file("me/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/\"\n");
    std::vector<std::string> roots = desktop_roots(t.path("me").c_str(), "relative", t.path("nousers").c_str());
    EXPECT_EQ(roots, std::vector<std::string>{t.path("me")});
    EXPECT_TRUE(desktop_roots(nullptr, nullptr, t.path("nousers").c_str()).empty());
    EXPECT_TRUE(desktop_roots("", nullptr, nullptr).empty());
}

TEST(DesktopRoots, AnotherUsersDesktopStaysInsideTheirHome) {
    TempTree t;
    t.dir("outside/q");
    // The current user may keep the desktop anywhere.
    t.dir("me");
    t.file("me/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + t.path("outside") + "\"\n");
    // eve names "/": her Desktop folder is used instead.
    t.dir("users/eve/Desktop");
    t.file("users/eve/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"/\"\n");
    // mal climbs out with "..", and has no Desktop folder: no desktop.
    t.file("users/mal/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/../..\"\n");
    // lin's named desktop and her Desktop folder are links that lead out.
    t.dir("users/lin");
    t.link(t.path("outside"), "users/lin/Desk");
    t.link("/", "users/lin/Desktop");
    t.file("users/lin/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n");
    // ann's desktop is a link to a folder inside her home: kept.
    t.dir("users/ann/Real Desk");
    t.link("Real Desk", "users/ann/Desktop");

    std::vector<std::string> roots = desktop_roots(t.path("me").c_str(), nullptr, t.path("users").c_str());
    std::vector<std::string> want = {t.path("outside"), t.path("users/ann/Desktop"), t.path("users/eve/Desktop")};
    EXPECT_EQ(roots, want);
}

TEST(DesktopRoots, ResolvesInside) {
    TempTree t;
    t.dir("home/sub");
    t.dir("homeless");
    t.link("sub", "home/via-link");
    struct Case {
        std::string path;
        bool in;
    } cases[] = {
        {t.path("home"), true},          {t.path("home/sub"), true},
        {t.path("home/via-link"), true}, {t.path("home/sub/.."), true},
        {t.path("home/.."), false},      {t.path("homeless"), false},
        {t.path("home/missing"), false}, {"/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(resolves_inside(c.path, t.path("home")), c.in) << c.path;
    EXPECT_TRUE(resolves_inside(t.path("home"), "/"));
}
