// The desktop folders the about box names on Linux: those the helper walks,
// found from the program's environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/program/page_startup.h"
#include "test_support.h"

namespace {

// Sets an environment variable for one scope and puts the old value back.
class EnvSetting {
public:
    EnvSetting(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvSetting() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

void make_folder(const std::string& path) { std::filesystem::create_directories(path); }

TEST(PageStartupRoots, TheUsersRootTheProgramWasGivenNotHome) {
    apptest::TempDir t("roots");
    const std::string home = t.path() + "/me";
    const std::string users = t.path() + "/people";
    make_folder(home + "/Desktop");
    make_folder(users + "/alice/Desktop");
    make_folder(users + "/bob");  // no desktop
    make_folder(users + "/carol/\xe6\xa1\x8c\xe9\x9d\xa2");
    make_folder(users + "/carol/.config");
    apptest::write_file(users + "/carol/.config/user-dirs.dirs",
                        "XDG_DESKTOP_DIR=\"$HOME/\xe6\xa1\x8c\xe9\x9d\xa2\"\n");
    make_folder(users +
                "/\xff"
                "dave/Desktop");  // a user folder name that is no UTF-8

    EnvSetting h("HOME", home.c_str());
    EnvSetting x("XDG_CONFIG_HOME", nullptr);
    EnvSetting u("TARVVOVAD_USERS_ROOT", users.c_str());
    const std::vector<std::string> expected = {
        home + "/Desktop",
        users + "/alice/Desktop",
        users + "/carol/\xe6\xa1\x8c\xe9\x9d\xa2",
        users +
            "/\xff"
            "dave/Desktop",
    };
    EXPECT_EQ(app::desktop_search_roots(), expected);

    // Changed users' root: the folders follow (nothing is remembered).
    const std::string elsewhere = t.path() + "/elsewhere";
    make_folder(elsewhere + "/zoe/Desktop");
    EnvSetting u2("TARVVOVAD_USERS_ROOT", elsewhere.c_str());
    EnvSetting h2("HOME", (t.path() + "/no-such-home").c_str());
    EXPECT_EQ(app::desktop_search_roots(), std::vector<std::string>{elsewhere + "/zoe/Desktop"});
}

}  // namespace
