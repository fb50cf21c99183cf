// The card menu's actions: showing a result in its folder (the Windows
// command byte for byte, the Linux command line, the handler with a stand-in
// desktop helper) and copying its path (the decoding, the handler with a
// stand-in clipboard).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line/command_line.h"
#include "app/page_calls/result_actions.h"
#include "path_handler_checks.h"
#include "test_support.h"

namespace {

using apptest::call;
using apptest::expect_reply;
using apptest::Ref;
using apptest::str;

std::string bytes_of(Value* v) { return std::string(v->payload.s, string_length(v)); }

TEST(PlainPath, DecodesLikeThePageOrKeepsTheText) {
    struct Case {
        std::string text, plain;
    } cases[] = {
        {"%2Fhome%2Fa%20b.txt", "/home/a b.txt"},
        {"  /home/plain path.txt \t", "/home/plain path.txt"},
        {"%2fhome%2F%E6%8A%A5%E5%91%8A.txt", "/home/\xE6\x8A\xA5\xE5\x91\x8A.txt"},  // 报告.txt
        {"/home/%41.txt", "/home/A.txt"},
        {"%25%2525", "%%25"},
        // Texts that do not decode stay as they are: a % without two hex
        // digits, and escapes whose bytes are not UTF-8.
        {"/home/100%.txt", "/home/100%.txt"},
        {"/home/%4", "/home/%4"},
        {"/home/%zz%41", "/home/%zz%41"},
        {"%2Fhome%2Fbad%FF.txt", "%2Fhome%2Fbad%FF.txt"},
        {"%C0%AF", "%C0%AF"},                  // overlong '/'
        {"%ED%A0%80", "%ED%A0%80"},            // a surrogate
        {"%F4%90%80%80", "%F4%90%80%80"},      // above U+10FFFF
        {"%E6%8A", "%E6%8A"},                  // cut short
        {"%2Fa%00b", "%2Fa%00b"},              // no path holds NUL
        {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},  // four bytes
    };
    for (const Case& c : cases) {
        Ref t = str(c.text);
        Ref plain(app::plain_path_text(t));
        EXPECT_EQ(bytes_of(plain), c.plain) << c.text;
    }
}

TEST(ShowInFolderHandler, RepliesAtOnceAndShowsTheTrimmedText) {
    apptest::expect_reply_before_the_helper_ends(app::show_in_folder, "show-in-folder");
}

TEST(ShowInFolderHandler, NothingToShowRunsNothing) {
    apptest::expect_nothing_runs_for_blank_paths(app::show_in_folder, app::show_in_folder_path);
}

TEST(ShowInFolderHandler, RefusesWhatIsNoAbsolutePathText) {
    apptest::expect_refused_shapes_run_nothing(app::show_in_folder);
}

TEST(ShowInFolderHandler, TheWorkerTellsWhetherTheHelperSucceeded) {
    apptest::expect_the_worker_follows_the_helper(app::show_in_folder_path);
}

// A clipboard host that keeps what it was given and answers as told.
std::vector<std::string> g_copied;
bool g_accept = true;
Value* fake_set_text(Value* text) {
    g_copied.push_back(bytes_of(text));
    return value_bool(g_accept);
}

class CopyPath : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = app::clipboard_host();
        app::set_clipboard_host({fake_set_text});
        g_copied.clear();
        g_accept = true;
    }
    void TearDown() override { app::set_clipboard_host(saved_); }
    app::ClipboardHost saved_{};
};

TEST_F(CopyPath, CopiesThePlainPathBeforeReplying) {
    const std::string root = apptest::kRoot;
    expect_reply(
        call(app::copy_path, "[\" " + std::string(apptest::kRootEncoded) + "home%2Fa%20b%27c.txt \", \"ignored\"]"),
        R"({"copied":true,"ok":true})");
    EXPECT_EQ(g_copied, std::vector<std::string>{root + "home/a b'c.txt"});
    expect_reply(call(app::copy_path, "[\"" + root + "home/100%.txt\"]"), R"({"copied":true,"ok":true})");
    EXPECT_EQ(g_copied.back(), root + "home/100%.txt");
}

TEST_F(CopyPath, NothingToCopyOrARefusingClipboard) {
    for (const char* args : {R"([""])", R"(["  "])", "[]", "", "not json", "null"}) {
        expect_reply(call(app::copy_path, args), R"({"ok":false})");
    }
    EXPECT_TRUE(g_copied.empty());

    const std::string root = apptest::kRoot;
    g_accept = false;
    expect_reply(call(app::copy_path, "[\"" + root + "a\"]"), R"({"copied":false,"ok":true})");
    app::set_clipboard_host({nullptr});
    expect_reply(call(app::copy_path, "[\"" + root + "a\"]"), R"({"copied":false,"ok":true})");
    EXPECT_EQ(g_copied, std::vector<std::string>{root + "a"});
}

TEST_F(CopyPath, RefusesWhatIsNoAbsolutePathText) {
    for (const apptest::Refusal& r : apptest::refused_path_arguments()) {
        SCOPED_TRACE(r.args);
        expect_reply(call(app::copy_path, r.args), apptest::refusal_reply(r.error));
    }
    EXPECT_TRUE(g_copied.empty());
}

}  // namespace
