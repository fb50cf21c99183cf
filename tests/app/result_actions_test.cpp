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
    const std::string R = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        std::string text, plain;
    } cases[] = {
        {"%2Fhome%2Fa%20b.txt", "/home/a b.txt"},
        {"  /home/plain path.txt \t", "/home/plain path.txt"},
        {"%2fhome%2F%E6%8A%A5%E5%91%8A.txt", "/home/\xE6\x8A\xA5\xE5\x91\x8A.txt"},  // 报告.txt
        {"/home/%41.txt", "/home/A.txt"},
        {"%25%2525", "%%25"},
        {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},  // four bytes
        // Texts that do not decode stay as they are: a % without two hex
        // digits, and a NUL byte.
        {"/home/100%.txt", "/home/100%.txt"},
        {"/home/%4", "/home/%4"},
        {"/home/%zz%41", "/home/%zz%41"},
        {"%2Fa%00b", "%2Fa%00b"},  // no path holds NUL
        // Bytes that are no UTF-8 read as the card shows them, as a browser
        // decodes them: separators decoded, one U+FFFD for each malformed
        // sequence.
        {"%2Fhome%2Fbad%FF.txt", "/home/bad" + R + ".txt"},
        {"%2Ftmp%2Fbad%FF%FEutf8.txt", "/tmp/bad" + R + R + "utf8.txt"},
        {"%2Ftmp%2Fa%80b", "/tmp/a" + R + "b"},         // a lone continuation byte
        {"%2Ftmp%2F%E6%8A.txt", "/tmp/" + R + ".txt"},  // cut short: one
        {"%2Ftmp%2F%E6%8A%E5%91%8A", "/tmp/" + R + "\xE5\x91\x8A"},
        {"%C0%AF", R + R},                // overlong '/'
        {"%ED%A0%80", R + R + R},         // a surrogate
        {"%F4%90%80%80", R + R + R + R},  // above U+10FFFF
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

// A clipboard host that keeps what it was given and answers as told: the
// texts of both operations, and the path of each file.
std::vector<std::string> g_copied;
std::vector<std::string> g_files;
bool g_accept = true;
Value* fake_set_text(Value* text) {
    g_copied.push_back(bytes_of(text));
    return value_bool(g_accept);
}
Value* fake_set_file(Value* text, Value* path) {
    g_copied.push_back(bytes_of(text));
    g_files.push_back(bytes_of(path));
    return value_bool(g_accept);
}

class CopyPath : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = app::clipboard_host();
        app::set_clipboard_host({fake_set_text, fake_set_file});
        g_copied.clear();
        g_files.clear();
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
    EXPECT_EQ(g_files, std::vector<std::string>{root + "home/a b'c.txt"});
    expect_reply(call(app::copy_path, "[\"" + root + "home/100%.txt\"]"), R"({"copied":true,"ok":true})");
    EXPECT_EQ(g_copied.back(), root + "home/100%.txt");
    EXPECT_EQ(g_files.back(), root + "home/100%.txt");
}

// The text is the path as the card reads it; the file goes by its exact
// bytes, the path the openers open.
TEST_F(CopyPath, TheTextReadsAsTheCardAndTheFileIsTheExactOne) {
    const std::string root = apptest::kRoot;
    const std::string encoded_root = apptest::kRootEncoded;
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        std::string name_encoded, text, file;
    } cases[] = {
        {"%E6%8A%A5%E5%91%8A%20x.txt", "\xE6\x8A\xA5\xE5\x91\x8A x.txt", "\xE6\x8A\xA5\xE5\x91\x8A x.txt"},
        {"bad%FF%FEutf8.txt", "bad" + R + R + "utf8.txt", "bad\xFF\xFEutf8.txt"},
        {"a%80b", "a" + R + "b",
         "a\x80"
         "b"},                                                     // a lone continuation byte
        {"cut%E6%8A.txt", "cut" + R + ".txt", "cut\xE6\x8A.txt"},  // a truncated sequence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name_encoded);
        g_copied.clear();
        g_files.clear();
        expect_reply(call(app::copy_path, "[\"" + encoded_root + "tmp%2F" + c.name_encoded + "\"]"),
                     R"({"copied":true,"ok":true})");
        EXPECT_EQ(g_copied, std::vector<std::string>{root + "tmp/" + c.text});
        EXPECT_EQ(g_files, std::vector<std::string>{root + "tmp/" + c.file});
    }
}

// A path holding NUL names no file: only its text is copied, as it came.
TEST_F(CopyPath, APathHoldingNulIsCopiedAsTextOnly) {
    const std::string text = std::string(apptest::kRootEncoded) + "a%00b";
    expect_reply(call(app::copy_path, "[\"" + text + "\"]"), R"({"copied":true,"ok":true})");
    EXPECT_EQ(g_copied, std::vector<std::string>{text});
    EXPECT_TRUE(g_files.empty());
}

TEST_F(CopyPath, NothingToCopyOrARefusingClipboard) {
    for (const char* args : {R"([""])", R"(["  "])", "[]", "", "not json", "null"}) {
        expect_reply(call(app::copy_path, args), R"({"ok":false})");
    }
    EXPECT_TRUE(g_copied.empty());

    const std::string root = apptest::kRoot;
    g_accept = false;
    expect_reply(call(app::copy_path, "[\"" + root + "a\"]"), R"({"copied":false,"ok":true})");
    app::set_clipboard_host({nullptr, nullptr});
    expect_reply(call(app::copy_path, "[\"" + root + "a\"]"), R"({"copied":false,"ok":true})");
    EXPECT_EQ(g_copied, std::vector<std::string>{root + "a"});
    EXPECT_EQ(g_files, std::vector<std::string>{root + "a"});
}

TEST_F(CopyPath, RefusesWhatIsNoAbsolutePathText) {
    for (const apptest::Refusal& r : apptest::refused_path_arguments()) {
        SCOPED_TRACE(r.args);
        expect_reply(call(app::copy_path, r.args), apptest::refusal_reply(r.error));
    }
    EXPECT_TRUE(g_copied.empty());
    EXPECT_TRUE(g_files.empty());
}

}  // namespace
