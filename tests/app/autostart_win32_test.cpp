// tarvvovad.exe --autostart on|off under Wine: the Run value of the user's
// registry that starts the program at sign-in, hidden, from the folder it
// was run from (a copy in a folder whose name has spaces and Chinese).
#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "tests/support/beside_win32.h"
#include "tests/support/windows_test_support.h"

namespace {

// The command line speaks the display language (Wine takes it from the
// Unix locale it runs under).
const char* cli_words(const char* chinese, const char* english) {
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? chinese : english;
}

using tarv_test::ProgramResult;

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct RunValue {
    LSTATUS status = ERROR_FILE_NOT_FOUND;
    DWORD type = REG_NONE;
    std::string text;
};

RunValue read_run_value() {
    RunValue v;
    wchar_t buf[2048];
    DWORD bytes = sizeof buf;
    v.status = RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"tarvvovad", RRF_RT_ANY | RRF_NOEXPAND, &v.type, buf, &bytes);
    if (v.status == ERROR_SUCCESS && (v.type == REG_SZ || v.type == REG_EXPAND_SZ)) v.text = wide_to_utf8(buf);
    return v;
}

void remove_run_value() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, L"tarvvovad");
    RegCloseKey(key);
}

class AutostartWindows : public ::testing::Test {
protected:
    void SetUp() override {
        remove_run_value();
        program_ = tree_.path("Program Files \xE7\xA8\x8B\xE5\xBA\x8F (x86)\\tarvvovad.exe");  // 程序
        tree_.dir("Program Files \xE7\xA8\x8B\xE5\xBA\x8F (x86)");
        ASSERT_TRUE(
            CopyFileW(utf8_to_wide(program_beside_me("tarvvovad.exe")).c_str(), utf8_to_wide(program_).c_str(), FALSE));
    }
    void TearDown() override { remove_run_value(); }
    ProgramResult run(const std::vector<std::string>& args) { return tarv_test::run_program(program_, args); }

    tarv_test::TempTree tree_{"autostart"};
    std::string program_;
};

// One test: the Run value is the prefix's one, and tests run side by side.
TEST_F(AutostartWindows, OnWritesTheQuotedProgramOffRemovesItBadArgumentsTouchNothing) {
    const std::vector<std::vector<std::string>> bad = {
        {"--autostart"}, {"--autostart", "maybe"}, {"--autostart", "ON"}, {"--autostart", "on", "now"}};
    const auto bad_arguments_change_nothing = [&] {
        const RunValue before = read_run_value();
        for (const auto& args : bad) {
            SCOPED_TRACE(args.size() > 1 ? args[1] : "(none)");
            const ProgramResult r = run(args);
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_NE(
                r.err.find(cli_words("用法：tarvvovad --autostart on|off", "usage: tarvvovad --autostart on|off")),
                std::string::npos)
                << r.err;
            const RunValue after = read_run_value();
            EXPECT_EQ(after.status, before.status);
            EXPECT_EQ(after.text, before.text);
        }
    };
    {
        SCOPED_TRACE("bad arguments without a value");
        bad_arguments_change_nothing();
    }

    const ProgramResult on = run({"--autostart", "on"});
    EXPECT_EQ(on.exit_code, 0) << on.err;
    EXPECT_NE(on.err.find(cli_words("已开启登录时自动启动", "Starting at login is on")), std::string::npos) << on.err;
    RunValue v = read_run_value();
    ASSERT_EQ(v.status, ERROR_SUCCESS);
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(v.text, "\"" + program_ + "\" --hidden");
    // Windows splits it as the program's own arguments read it.
    int n = 0;
    wchar_t** words = CommandLineToArgvW(utf8_to_wide(v.text).c_str(), &n);
    ASSERT_NE(words, nullptr);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(wide_to_utf8(words[0]), program_);
    EXPECT_EQ(wide_to_utf8(words[1]), "--hidden");
    LocalFree(words);
    {
        SCOPED_TRACE("bad arguments with a value");
        bad_arguments_change_nothing();
    }

    // Again: the one value, rewritten.
    EXPECT_EQ(run({"--autostart", "on"}).exit_code, 0);
    EXPECT_EQ(read_run_value().text, v.text);

    const ProgramResult off = run({"--autostart", "off"});
    EXPECT_EQ(off.exit_code, 0) << off.err;
    EXPECT_NE(off.err.find(cli_words("已关闭登录时自动启动", "Starting at login is off")), std::string::npos)
        << off.err;
    EXPECT_EQ(read_run_value().status, ERROR_FILE_NOT_FOUND);
    // Off without a value is done as well.
    EXPECT_EQ(run({"--autostart", "off"}).exit_code, 0);
}

}  // namespace
